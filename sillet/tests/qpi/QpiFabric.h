// A small cabled fabric for the QuickPath tests: platform descriptions,
// what the hardware shows of them, and a router that forwards packets by
// the values the firmware writes into the route tables.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiTypes.h"

namespace qpi_test {

using namespace sillet;

// ---------------------------------------------------------------- platforms

struct End {
  u8 type;   // SOCKET_TYPE_CPU or SOCKET_TYPE_IOH
  u8 id;
  u8 link;   // CPU link index 0-3, IOH link number 0-1
};
inline End C(u8 s, u8 k) { return {SOCKET_TYPE_CPU, s, k}; }
inline End H(u8 i, u8 j) { return {SOCKET_TYPE_IOH, i, j}; }

struct Cable {
  End a, b;
  bool bSideDown = false;   // the b end never reports the link up
};

struct Platform {
  std::string name;
  u8 sbsp;
  std::vector<u8> cpus, iohs;   // installed sockets
  std::vector<Cable> cables;
  // Expected outcome.
  u8 ringFlag = 0;
  unsigned stopLine = 0;        // 0: the trees complete
  std::string stopSource = {};
};

inline void PrintTo(const Platform& p, std::ostream* os) { *os << p.name; }

constexpr u8 kLinkPort[4] = {0, 1, 4, 5};
constexpr u8 kNoNode = 0xFF;

inline u8 PortOf(End e) { return e.type == SOCKET_TYPE_CPU ? kLinkPort[e.link] : e.link; }
// Graph vertex: CPU s = s, IOH i = 4 + i.
inline u8 Vertex(u8 type, u8 id) { return type == SOCKET_TYPE_CPU ? id : u8(4 + id); }
inline u8 Vertex(End e) { return Vertex(e.type, e.id); }

// What the hardware shows: the cable at a given end, if any.
struct Truth {
  const Platform& p;
  bool installed[8] = {};
  bool present[8] = {};

  explicit Truth(const Platform& platform) : p(platform) {
    for (u8 s : p.cpus) installed[s] = true;
    for (u8 i : p.iohs) installed[4 + i] = true;
    // The SBSP sees CPUs over CPU-CPU links and the IOHs next to them;
    // IOHs do not forward, so nothing is found through one.
    std::deque<u8> queue{p.sbsp};
    present[p.sbsp] = true;
    while (!queue.empty()) {
      const u8 v = queue.front();
      queue.pop_front();
      for (const Cable& c : p.cables) {
        for (int side = 0; side < 2; side++) {
          const End here = side ? c.b : c.a, there = side ? c.a : c.b;
          if (Vertex(here) != v || !Usable(c)) continue;
          const u8 w = Vertex(there);
          if (present[w]) continue;
          present[w] = true;
          if (there.type == SOCKET_TYPE_CPU) queue.push_back(w);
        }
      }
    }
  }

  bool Usable(const Cable& c) const { return installed[Vertex(c.a)] && installed[Vertex(c.b)]; }

  // The cable plugged into an end, null when none (or not working there).
  const Cable* At(u8 type, u8 id, u8 link, End* far = nullptr) const {
    for (const Cable& c : p.cables) {
      if (!Usable(c)) continue;
      for (int side = 0; side < 2; side++) {
        const End here = side ? c.b : c.a, there = side ? c.a : c.b;
        if (here.type != type || here.id != id || here.link != link) continue;
        if (side == 1 && c.bSideDown) return nullptr;
        if (far) *far = there;
        return &c;
      }
    }
    return nullptr;
  }

  // Shortest distances in links from vertex `from`; IOHs are dead ends.
  // With `halfLinks` a link that only one end reports up counts too (what
  // exploration sees from that end).
  std::vector<int> Distances(u8 from, bool halfLinks = false) const {
    std::vector<int> dist(8, -1);
    std::deque<u8> queue{from};
    dist[from] = 0;
    while (!queue.empty()) {
      const u8 v = queue.front();
      queue.pop_front();
      if (v >= 4 && v != from) continue;
      for (const Cable& c : p.cables) {
        if (!Usable(c) || (c.bSideDown && !halfLinks)) continue;
        for (int side = 0; side < 2; side++) {
          const End here = side ? c.b : c.a, there = side ? c.a : c.b;
          if (Vertex(here) != v || dist[Vertex(there)] >= 0 || !present[Vertex(there)]) continue;
          dist[Vertex(there)] = dist[v] + 1;
          queue.push_back(Vertex(there));
        }
      }
    }
    return dist;
  }
};

// The link words a socket's link registers yield, with the attributes
// taken from the cable.
inline void ReadLinkWords(const Truth& t, SocketData& sd, u8 type, u8 id) {
  if (type == SOCKET_TYPE_CPU) {
    for (u8 k = 0; k < 4; k++) {
      End far;
      const Cable* c = t.At(SOCKET_TYPE_CPU, id, k, &far);
      sd.cpu[id].link[k] = c ? LinkWord::Make(far.id, far.type, PortOf(far), u8(c - &t.p.cables[0]) & 3, 2)
                             : LinkWord{0};
    }
  } else {
    for (u8 j = 0; j < 2; j++) {
      End far;
      const bool cpu = t.At(SOCKET_TYPE_IOH, id, j, &far) && far.type == SOCKET_TYPE_CPU;
      sd.ioh[id].link[j] = cpu ? LinkWord::Make(far.id, far.type, PortOf(far)) : LinkWord{0};
    }
  }
}

// SocketData as exploration leaves it: records and link words of the
// present sockets.
inline void FillSocketData(const Truth& t, SocketData& sd) {
  sd = SocketData{};
  for (u8 s = 0; s < 4; s++) {
    if (!t.present[s]) continue;
    sd.cpu[s].node = Node::Record(s, SOCKET_TYPE_CPU);
    ReadLinkWords(t, sd, SOCKET_TYPE_CPU, s);
  }
  for (u8 i = 0; i < 4; i++) {
    if (!t.present[4 + i]) continue;
    sd.ioh[i].node = Node::Record(i, SOCKET_TYPE_IOH);
    ReadLinkWords(t, sd, SOCKET_TYPE_IOH, i);
  }
}

// ------------------------------------------------------------------ router

// Delivers a unicast packet the way the routers and IOHs would, from the
// values the firmware writes. Returns the links crossed, -1 on a fault.
struct Delivery {
  int hops = -1;
  u8 firstPort = kNoNode;
  std::vector<std::pair<u8, u8>> links;   // vertices of each link crossed, in order
  std::string fault;
};

inline bool EntryDataValid(u32 data) {
  if (data == 0x200820u) return false;
  const bool p5 = __builtin_popcount(data & 0x17u) & 1, p11 = __builtin_popcount(data & 0x5C0u) & 1;
  return bool(data & 0x20u) == p5 && bool(data & 0x800u) == p11 && (data & 7) == ((data >> 6) & 7);
}

// What the routers hold, as register data: computed tables (encoded the way
// they are written) or the values a board recorded.
struct Tables {
  virtual ~Tables() = default;
  virtual u32 Unicast(u8 socket, u8 in, u8 index, bool remote) const = 0;
  virtual u32 Broadcast(u8 socket, u8 in, u8 source) const = 0;
  virtual u32 IohWord(u8 ioh) const = 0;
};

struct ComputedTables final : Tables {
  const SocketData& sd;
  explicit ComputedTables(const SocketData& data) : sd(data) {}
  u32 Unicast(u8 s, u8 in, u8 index, bool remote) const override {
    return UnicastEntryData(sd.cpu[s].route[in][index], remote);
  }
  u32 Broadcast(u8 s, u8 in, u8 source) const override { return BroadcastEntryData(sd.cpu[s].broadcast[in][source]); }
  u32 IohWord(u8 ioh) const override { return sd.ioh[ioh].routeWord; }
};

inline Delivery Deliver(const Truth& t, const Tables& tables, u8 srcType, u8 srcId, u8 inPort, u8 dest) {
  Delivery d;
  std::ostringstream path;
  u8 type = srcType, id = srcId, in = inPort;
  int hops = 0;
  for (;;) {
    path << (type == SOCKET_TYPE_CPU ? " C" : " H") << int(id);
    u8 out;
    if (type == SOCKET_TYPE_CPU) {
      if ((dest >> 2) == id && (dest & 3) != 0) break;   // local agent
      const bool remote = (dest >> 2) != id || (dest & 3) == 0;
      const u32 data = tables.Unicast(id, in, RouteTableIndex(dest), remote);
      if (!EntryDataValid(data)) {
        d.fault = "invalid entry at input " + std::to_string(in) + ":" + path.str();
        return d;
      }
      out = OutputPortFromCode(in, data & 7);
      if (!IsLinkPort(out)) {
        d.fault = "left on local port" + path.str();
        return d;
      }
    } else {
      if (dest == u8(id << 2)) break;
      if (hops > 0) {
        d.fault = "IOH asked to forward" + path.str();
        return d;
      }
      const u32 word = tables.IohWord(id);
      if ((dest & 3) == 0) {
        out = (word >> (4 * (dest >> 2))) & 1;
      } else {
        const u32 nib = (word >> (4 * (dest >> 2) + 1)) & 7;
        if (nib != 0 && nib != 7) {
          d.fault = "IOH route word bits differ" + path.str();
          return d;
        }
        out = nib & 1;
      }
    }
    if (hops == 0) d.firstPort = out;
    End far;
    const u8 link = type == SOCKET_TYPE_CPU ? RboxPortToLinkIndex(out) : out;
    if (!t.At(type, id, link, &far)) {
      d.fault = "no working link on port " + std::to_string(out) + path.str();
      return d;
    }
    d.links.push_back({Vertex(type, id), Vertex(far)});
    type = far.type;
    id = far.id;
    in = PortOf(far);
    if (++hops > 8) {
      d.fault = "loop" + path.str();
      return d;
    }
  }
  d.hops = hops;
  return d;
}

inline Delivery Deliver(const Truth& t, const SocketData& sd, u8 srcType, u8 srcId, u8 inPort, u8 dest) {
  return Deliver(t, ComputedTables(sd), srcType, srcId, inPort, dest);
}

// Copies a broadcast from CPU `root` entering at `inPort`: receipts per CPU.
inline std::vector<int> Broadcast(const Truth& t, const Tables& tables, u8 root, u8 inPort, std::string& fault) {
  std::vector<int> got(4, 0);
  std::deque<std::pair<u8, u8>> queue{{root, inPort}};
  int steps = 0;
  while (!queue.empty() && fault.empty()) {
    const auto [cpu, in] = queue.front();
    queue.pop_front();
    const u32 data = tables.Broadcast(cpu, in, root);
    if (data == 0x200000u) {
      fault = "invalid broadcast entry at C" + std::to_string(cpu) + " input " + std::to_string(in);
      break;
    }
    const u32 mask = (data >> 12) & 0x7F;
    if (bool(data & (1u << 21)) != bool(__builtin_popcount(mask) & 1)) fault = "broadcast parity";
    for (u8 code = 0; code < 7; code++) {
      if (!(mask & (1u << code))) continue;
      const u8 out = OutputPortFromCode(in, code);
      End far;
      if (!IsLinkPort(out) || !t.At(SOCKET_TYPE_CPU, cpu, RboxPortToLinkIndex(out), &far)) {
        fault = "broadcast on a dead port";
      } else if (far.type != SOCKET_TYPE_CPU) {
        fault = "broadcast reached an IOH";
      } else {
        got[far.id]++;
        queue.push_back({far.id, PortOf(far)});
      }
    }
    if (++steps > 64) fault = "broadcast does not end";
  }
  return got;
}

// ------------------------------------------------------------- the table

inline std::vector<Platform> Platforms() {
  std::vector<Platform> v;
  v.push_back({"one_cpu_one_ioh", 0, {0}, {0}, {{C(0, 0), H(0, 0)}}});
  v.push_back({"two_cpus_crossed_sbsp_1", 1, {0, 1}, {0},
               {{C(0, 2), C(1, 0)}, {C(0, 0), H(0, 1)}, {C(1, 3), H(0, 0)}}});
  v.push_back({"two_cpus_dual_link", 0, {0, 1}, {0},
               {{C(0, 0), C(1, 0)}, {C(0, 1), C(1, 1)}, {C(0, 2), H(0, 0)}}});
  v.push_back({"two_cpus_dual_link_crossed", 1, {0, 1}, {0},
               {{C(0, 0), C(1, 3)}, {C(0, 3), C(1, 0)}, {C(1, 2), H(0, 0)}}});
  v.push_back({"three_cpu_chain_two_dual_pairs", 0, {0, 1, 2}, {0},
               {{C(0, 0), C(1, 0)}, {C(0, 1), C(1, 1)}, {C(1, 2), C(2, 0)}, {C(1, 3), C(2, 1)},
                {C(0, 2), H(0, 0)}}});
  v.push_back({"four_cpus_fully_connected_two_iohs", 0, {0, 1, 2, 3}, {0, 1},
               {{C(0, 0), C(1, 0)}, {C(0, 1), C(2, 0)}, {C(0, 2), C(3, 0)},
                {C(1, 1), C(2, 1)}, {C(1, 2), C(3, 1)}, {C(2, 2), C(3, 2)},
                {C(0, 3), H(0, 0)}, {C(1, 3), H(0, 1)}, {C(2, 3), H(1, 0)}, {C(3, 3), H(1, 1)}}});
  Platform ring{"four_cpu_ring", 0, {0, 1, 2, 3}, {0, 1},
                {{C(0, 0), C(1, 1)}, {C(1, 0), C(2, 1)}, {C(2, 0), C(3, 1)}, {C(3, 0), C(0, 1)},
                 {C(0, 2), H(0, 0)}, {C(1, 2), H(0, 1)}, {C(2, 2), H(1, 0)}, {C(3, 2), H(1, 1)}}};
  ring.ringFlag = 1;
  v.push_back(ring);
  Platform diagonal = ring;
  diagonal.name = "four_cpu_ring_with_diagonal";
  diagonal.cables.push_back({C(0, 3), C(2, 3)});
  diagonal.ringFlag = 0;
  v.push_back(diagonal);
  Platform ringSbsp2 = ring;
  ringSbsp2.name = "four_cpu_ring_sbsp_2_one_ioh";
  ringSbsp2.sbsp = 2;
  ringSbsp2.iohs = {1};
  v.push_back(ringSbsp2);
  v.push_back({"sockets_0_1_3_legacy_ioh_at_1", 0, {0, 1, 3}, {1, 3},
               {{C(0, 0), C(1, 0)}, {C(1, 1), C(3, 0)}, {C(0, 1), C(3, 1)},
                {C(0, 3), H(1, 0)}, {C(1, 3), H(1, 1)}, {C(3, 3), H(3, 0)}}});
  v.push_back({"four_iohs_chain", 0, {0, 1, 2, 3}, {0, 1, 2, 3},
               {{C(0, 0), C(1, 0)}, {C(1, 1), C(2, 0)}, {C(2, 1), C(3, 0)},
                {C(0, 3), H(0, 0)}, {C(1, 3), H(1, 0)}, {C(2, 3), H(2, 0)}, {C(3, 3), H(3, 0)},
                {C(3, 2), H(2, 1)}}});
  v.push_back({"cpu_behind_ioh_only_is_absent", 0, {0, 1}, {0},
               {{C(0, 0), H(0, 0)}, {C(1, 0), H(0, 1)}}});
  // Faults.
  Platform dualIoh{"dual_link_cpu_ioh", 0, {0}, {0}, {{C(0, 0), H(0, 0)}, {C(0, 1), H(0, 1)}}};
  dualIoh.stopSource = ".\\QpiRc\\QpiMain";
  dualIoh.stopLine = 1877;
  v.push_back(dualIoh);
  Platform deadIoh{"ioh_without_working_link", 0, {0, 1}, {0},
                   {{C(0, 0), C(1, 0)}, {C(0, 1), H(0, 0), true}}};
  deadIoh.stopSource = ".\\QpiRc\\QpiMain";
  deadIoh.stopLine = 1962;
  v.push_back(deadIoh);
  Platform triple{"three_links_between_two_cpus", 0, {0, 1}, {0},
                  {{C(0, 0), C(1, 0)}, {C(0, 1), C(1, 1)}, {C(0, 2), C(1, 2)}, {C(0, 3), H(0, 0)}}};
  triple.stopSource = ".\\QpiRc\\QpiLib";
  triple.stopLine = 3104;
  v.push_back(triple);
  return v;
}

// Squares cabled in every order of the corners, with varied link indexes.
inline std::vector<Platform> Squares() {
  std::vector<Platform> v;
  const u8 orders[3][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 1, 3, 2}};
  for (int o = 0; o < 3; o++) {
    for (int shift = 0; shift < 4; shift++) {
      const u8* c = orders[o];
      Platform p{"square_" + std::to_string(o) + "_" + std::to_string(shift), c[shift], {0, 1, 2, 3}, {0}, {}};
      // Corner k: link toward its successor, link toward its predecessor.
      const u8 pairs[4][2] = {{0, 1}, {1, 0}, {2, 3}, {3, 0}};
      for (int k = 0; k < 4; k++) {
        const u8* here = pairs[(k + shift) % 4];
        const u8* next = pairs[(k + 1 + shift) % 4];
        p.cables.push_back({C(c[k], here[0]), C(c[(k + 1) % 4], next[1])});
      }
      const u8 iohLink[4] = {2, 2, 0, 1};
      p.cables.push_back({C(c[0], iohLink[shift]), H(0, 0)});
      p.ringFlag = 1;
      v.push_back(p);
    }
  }
  return v;
}


inline std::vector<int> Broadcast(const Truth& t, const SocketData& sd, u8 root, u8 inPort, std::string& fault) {
  return Broadcast(t, ComputedTables(sd), root, inPort, fault);
}

// Unicast from every present node to every other over a shortest path, and
// broadcast from every CPU to every other CPU exactly once.
inline void ExpectEveryRouteDelivered(const Truth& t, const Tables& tables) {
  // Unicast from every present node to every other, over a shortest path.
  for (u8 src = 0; src < 8; src++) {
    if (!t.present[src]) continue;
    const std::vector<int> dist = t.Distances(src);
    const bool srcCpu = src < 4;
    const u8 srcId = srcCpu ? src : u8(src - 4);
    const std::vector<u8> inputs = srcCpu ? std::vector<u8>{2, 3, 6, 7} : std::vector<u8>{0};
    for (u8 dst = 0; dst < 8; dst++) {
      if (!t.present[dst] || dst == src) continue;
      const u8 nid = dst < 4 ? WireNodeId(dst, CPU_AID_UBOX) : WireNodeId(u8(dst - 4), IOH_AID);
      for (u8 in : inputs) {
        const Delivery d = Deliver(t, tables, srcCpu ? SOCKET_TYPE_CPU : SOCKET_TYPE_IOH, srcId, in, nid);
        EXPECT_EQ(d.hops, dist[dst]) << "from vertex " << int(src) << " input " << int(in)
                                     << " to node 0x" << std::hex << int(nid) << ": " << d.fault;
      }
    }
  }

  // Broadcast from every CPU reaches every other present CPU exactly once.
  int cpus = 0;
  for (u8 s = 0; s < 4; s++) cpus += t.present[s];
  if (cpus < 2) return;
  for (u8 r = 0; r < 4; r++) {
    if (!t.present[r]) continue;
    for (u8 in : {2, 3, 6, 7}) {
      std::string fault;
      const std::vector<int> got = Broadcast(t, tables, r, in, fault);
      EXPECT_EQ(fault, "") << "broadcast from C" << int(r) << " input " << int(in);
      for (u8 s = 0; s < 4; s++)
        EXPECT_EQ(got[s], s != r && t.present[s] ? 1 : 0)
            << "broadcast from C" << int(r) << " input " << int(in) << " at C" << int(s);
    }
  }
}

inline Platform Find(const std::string& name) {
  for (const Platform& p : Platforms())
    if (p.name == name) return p;
  return {};
}

}  // namespace qpi_test
