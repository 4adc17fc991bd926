// Topology trees and route tables on plain data, for a table of platforms.
//
// Each platform is a list of cables. The test derives, on its own, which
// sockets the SBSP can see and what every link word must hold, runs pruning
// and tree building, and then judges the result only by what a router would
// do with the tables: every unicast packet must arrive over a shortest path
// of the cabled graph, and every broadcast must reach each other CPU once.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiTopology.h"
#include "QpiStop.h"

namespace qpi_test {
namespace {

using namespace sillet;

// ---------------------------------------------------------------- platforms

struct End {
  u8 type;   // SOCKET_TYPE_CPU or SOCKET_TYPE_IOH
  u8 id;
  u8 link;   // CPU link index 0-3, IOH link number 0-1
};
End C(u8 s, u8 k) { return {SOCKET_TYPE_CPU, s, k}; }
End H(u8 i, u8 j) { return {SOCKET_TYPE_IOH, i, j}; }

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

constexpr u8 kLinkPort[4] = {0, 1, 4, 5};
constexpr u8 kNoNode = 0xFF;

u8 PortOf(End e) { return e.type == SOCKET_TYPE_CPU ? kLinkPort[e.link] : e.link; }
// Graph vertex: CPU s = s, IOH i = 4 + i.
u8 Vertex(u8 type, u8 id) { return type == SOCKET_TYPE_CPU ? id : u8(4 + id); }
u8 Vertex(End e) { return Vertex(e.type, e.id); }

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
  std::vector<int> Distances(u8 from) const {
    std::vector<int> dist(8, -1);
    std::deque<u8> queue{from};
    dist[from] = 0;
    while (!queue.empty()) {
      const u8 v = queue.front();
      queue.pop_front();
      if (v >= 4 && v != from) continue;
      for (const Cable& c : p.cables) {
        if (!Usable(c) || c.bSideDown) continue;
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

// SocketData as exploration leaves it: records and link words of the
// present sockets, with the attributes copied from the cable.
void FillSocketData(const Truth& t, SocketData& sd) {
  sd = SocketData{};
  for (u8 s = 0; s < 4; s++) {
    if (!t.present[s]) continue;
    sd.cpu[s].node = Node::Record(s, SOCKET_TYPE_CPU);
    for (u8 k = 0; k < 4; k++) {
      End far;
      if (const Cable* c = t.At(SOCKET_TYPE_CPU, s, k, &far))
        sd.cpu[s].link[k] = LinkWord::Make(far.id, far.type, PortOf(far), u8(c - &t.p.cables[0]) & 3, 2);
    }
  }
  for (u8 i = 0; i < 4; i++) {
    if (!t.present[4 + i]) continue;
    sd.ioh[i].node = Node::Record(i, SOCKET_TYPE_IOH);
    for (u8 j = 0; j < 2; j++) {
      End far;
      if (t.At(SOCKET_TYPE_IOH, i, j, &far) && far.type == SOCKET_TYPE_CPU)
        sd.ioh[i].link[j] = LinkWord::Make(far.id, far.type, PortOf(far));
    }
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

bool EntryDataValid(u32 data) {
  if (data == 0x200820u) return false;
  const bool p5 = __builtin_popcount(data & 0x17u) & 1, p11 = __builtin_popcount(data & 0x5C0u) & 1;
  return bool(data & 0x20u) == p5 && bool(data & 0x800u) == p11 && (data & 7) == ((data >> 6) & 7);
}

Delivery Deliver(const Truth& t, const SocketData& sd, u8 srcType, u8 srcId, u8 inPort, u8 dest) {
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
      const u32 data = UnicastEntryData(sd.cpu[id].route[in][RouteTableIndex(dest)], remote);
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
      const u32 word = sd.ioh[id].routeWord;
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

// Copies a broadcast from CPU `root` entering at `inPort`: receipts per CPU.
std::vector<int> Broadcast(const Truth& t, const SocketData& sd, u8 root, u8 inPort, std::string& fault) {
  std::vector<int> got(4, 0);
  std::deque<std::pair<u8, u8>> queue{{root, inPort}};
  int steps = 0;
  while (!queue.empty() && fault.empty()) {
    const auto [cpu, in] = queue.front();
    queue.pop_front();
    const u32 data = BroadcastEntryData(sd.cpu[cpu].broadcast[in][root]);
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

std::vector<Platform> Platforms() {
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
std::vector<Platform> Squares() {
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

void PrintTo(const Platform& p, std::ostream* os) { *os << p.name; }

class QpiPlatforms : public ::testing::TestWithParam<Platform> {};

TEST_P(QpiPlatforms, TreesRouteEveryNodeToEveryOther) {
  const Platform& p = GetParam();
  const Truth t(p);
  static SocketData sd;
  FillSocketData(t, sd);

  try {
    PruneDualLinks(sd);
    BuildTopologyTrees(sd);
    CheckTopologyComplete(sd);
  } catch (const QpiStopped& stop) {
    ASSERT_NE(p.stopLine, 0u) << "stopped at " << stop.source << ":" << stop.line << " "
                              << stop.condition;
    EXPECT_EQ(stop.source, p.stopSource);
    EXPECT_EQ(stop.line, p.stopLine);
    return;
  }
  ASSERT_EQ(p.stopLine, 0u) << "expected a stop at line " << p.stopLine;
  EXPECT_EQ(sd.ringFlag, p.ringFlag);

  // Dual links: exactly one cable of each pair is excluded, on both ends.
  std::vector<std::pair<End, End>> usable;
  for (const Cable& c : p.cables)
    if (t.Usable(c) && !c.bSideDown && t.present[Vertex(c.a)] && t.present[Vertex(c.b)])
      usable.push_back({c.a, c.b});
  auto excluded = [&](End e) {
    return e.type == SOCKET_TYPE_CPU ? sd.cpu[e.id].link[e.link].Excluded()
                                     : sd.ioh[e.id].link[e.link].Excluded();
  };
  for (u8 a = 0; a < 4; a++) {
    for (u8 b = a + 1; b < 4; b++) {
      int cables = 0, cut = 0;
      for (const auto& [x, y] : usable) {
        const bool between = x.type == SOCKET_TYPE_CPU && y.type == SOCKET_TYPE_CPU &&
                             ((x.id == a && y.id == b) || (x.id == b && y.id == a));
        if (!between) continue;
        cables++;
        EXPECT_EQ(excluded(x), excluded(y)) << "cable C" << int(a) << "-C" << int(b);
        cut += excluded(x);
      }
      EXPECT_EQ(cut, cables == 2 ? 1 : 0) << "C" << int(a) << "-C" << int(b);
    }
  }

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
        const Delivery d = Deliver(t, sd, srcCpu ? SOCKET_TYPE_CPU : SOCKET_TYPE_IOH, srcId, in, nid);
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
      const std::vector<int> got = Broadcast(t, sd, r, in, fault);
      EXPECT_EQ(fault, "") << "broadcast from C" << int(r) << " input " << int(in);
      for (u8 s = 0; s < 4; s++)
        EXPECT_EQ(got[s], s != r && t.present[s] ? 1 : 0)
            << "broadcast from C" << int(r) << " input " << int(in) << " at C" << int(s);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, QpiPlatforms, ::testing::ValuesIn(Platforms()),
                         [](const ::testing::TestParamInfo<Platform>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Squares, QpiPlatforms, ::testing::ValuesIn(Squares()),
                         [](const ::testing::TestParamInfo<Platform>& info) { return info.param.name; });

// ------------------------------------------------------- particular rules

Platform Find(const std::string& name) {
  for (const Platform& p : Platforms())
    if (p.name == name) return p;
  return {};
}

void Build(const Platform& p, SocketData& sd) {
  const Truth t(p);
  FillSocketData(t, sd);
  PruneDualLinks(sd);
  BuildTopologyTrees(sd);
}

TEST(QpiRules, DualLinkSplitsLocalPortsOverBothCables) {
  for (const char* name : {"two_cpus_dual_link", "two_cpus_dual_link_crossed"}) {
    const Platform p = Find(name);
    const Truth t(p);
    static SocketData sd;
    Build(p, sd);
    for (u8 r = 0; r < 2; r++) {
      const u8 nid = WireNodeId(u8(1 - r), CPU_AID_UBOX);
      const Delivery low = Deliver(t, sd, SOCKET_TYPE_CPU, r, 2, nid);
      const Delivery high = Deliver(t, sd, SOCKET_TYPE_CPU, r, 6, nid);
      EXPECT_EQ(Deliver(t, sd, SOCKET_TYPE_CPU, r, 3, nid).firstPort, low.firstPort);
      EXPECT_EQ(Deliver(t, sd, SOCKET_TYPE_CPU, r, 7, nid).firstPort, high.firstPort);
      EXPECT_NE(low.firstPort, high.firstPort) << name << " from C" << int(r);
    }
  }
}

TEST(QpiRules, EqualPathsGoThroughTheLowerSocket) {
  // In a square the first root sees its opposite corner over two equally
  // loaded paths; with the diagonal the ring rule is off and so is the
  // influence of earlier roots for the first tree.
  for (const char* name : {"four_cpu_ring", "four_cpu_ring_with_diagonal"}) {
    static SocketData sd;
    Build(Find(name), sd);
    const TopologyTree& tree = sd.cpuTree[0];
    const u8 far = FindTreeNode(tree, 2, SOCKET_TYPE_CPU);
    if (std::string(name) == "four_cpu_ring") {
      ASSERT_NE(far, kNoNode);
      EXPECT_EQ(tree.node[far].Hop(), 2);
      EXPECT_EQ(tree.node[tree.node[far].ParentIndex()].SocId(), 1) << name;
    } else {
      ASSERT_NE(far, kNoNode);
      EXPECT_EQ(tree.node[far].Hop(), 1) << name;
    }
  }
}

TEST(QpiRules, RingRoutesLeaveNoCyclicLinkDependency) {
  // A packet holding link a while waiting for link b makes b depend on a.
  // Four two-hop routes turning the same way round a square close a cycle
  // of such waits (a deadlock); the ring rule must break it.
  for (const Platform& p : Squares()) {
    const std::string name = p.name;
    static SocketData sd;
    Build(p, sd);
    bool waits[8][8][8][8] = {};   // [a.from][a.to][b.from][b.to]
    const Truth t(p);
    ASSERT_EQ(sd.ringFlag, 1) << name;
    for (u8 src = 0; src < 4; src++) {
      for (u8 dst = 0; dst < 4; dst++) {
        if (src == dst) continue;
        for (u8 in : {2, 6}) {
          const Delivery d = Deliver(t, sd, SOCKET_TYPE_CPU, src, in, WireNodeId(dst, CPU_AID_UBOX));
          ASSERT_EQ(d.fault, "");
          for (size_t k = 1; k < d.links.size(); k++)
            waits[d.links[k - 1].first][d.links[k - 1].second][d.links[k].first][d.links[k].second] = true;
        }
      }
    }
    // Cycle search over the ring links (a link is a pair of CPUs).
    std::vector<int> state(64, 0);   // 0 new, 1 on the stack, 2 done
    bool cycle = false;
    std::function<void(int)> visit = [&](int a) {
      state[a] = 1;
      for (int b = 0; b < 64 && !cycle; b++) {
        if (!waits[a / 8][a % 8][b / 8][b % 8]) continue;
        if (state[b] == 1) cycle = true;
        else if (state[b] == 0) visit(b);
      }
      state[a] = 2;
    };
    for (int a = 0; a < 64 && !cycle; a++)
      if (state[a] == 0) visit(a);
    EXPECT_FALSE(cycle) << name;
  }
}

TEST(QpiRules, FullTreeRefusesAThirteenthNode) {
  static SocketData sd;
  sd = SocketData{};
  TopologyTree& tree = sd.cpuTree[0];
  tree.node[0] = Node::Make(0, SOCKET_TYPE_CPU, 7, 0, 0xFF);
  for (u8 k = 1; k < QPI_TREE_NODES; k++)
    tree.node[k] = Node::Make(u8(k % 8), u8(k / 8 + 2), 0, 1, 0);
  EXPECT_EQ(InsertLeafNode(sd, tree, Node::Make(1, SOCKET_TYPE_IOH, 0, 1, 0)), -1);
  tree.node[11] = Node{0};
  EXPECT_EQ(InsertLeafNode(sd, tree, Node::Make(1, SOCKET_TYPE_IOH, 0, 1, 0)), 0);
  EXPECT_EQ(tree.node[11].SocId(), 1);
}

TEST(QpiRules, CompletenessCheckRejectsMissingAndForeignNodes) {
  static SocketData sd;
  Build(Find("four_cpus_fully_connected_two_iohs"), sd);
  EXPECT_NO_THROW(CheckTopologyComplete(sd));
  const SocketData good = sd;
  // A tree that lost an IOH, and one that names an absent socket.
  const u8 ioh = FindTreeNode(sd.cpuTree[2], 0, SOCKET_TYPE_IOH);
  ASSERT_NE(ioh, kNoNode);
  sd.cpuTree[2].node[ioh] = Node{0};
  for (int round = 0; round < 2; round++) {
    try {
      CheckTopologyComplete(sd);
      ADD_FAILURE() << "incomplete tree accepted (round " << round << ")";
    } catch (const QpiStopped& stop) {
      EXPECT_EQ(stop.source, ".\\QpiRc\\QpiLib");
      EXPECT_EQ(stop.line, 3586u);
    }
    sd = good;
    sd.ioh[1].node = Node{0};   // IOH 1 absent but still in every tree
  }
}

}  // namespace
}  // namespace qpi_test
