/*
 * Builds the true fabric from the platform description and compares the firmware's results against
 * it. fabric_truth turns the usable links into an adjacency list and runs a breadth-first search
 * from each of the eight nodes; IOHs end paths but never pass traffic on. It then marks the CPUs
 * the SBSP reaches and the IOHs linked directly to those CPUs. Every check takes that FabricTruth
 * together with the firmware's masks, link words or the model Fabric's route results. Each returns
 * one message per mismatch, and join_lines turns such a list into text.
 */
#include "FabricChecks.h"

#include <algorithm>
#include <cstdio>
#include <deque>

namespace sim {

namespace {

constexpr int kIohNode = 4;  // IOH i is node 4 + i in FabricTruth::dist
// Router input numbers that every CPU-originated unicast and broadcast is tried from.
constexpr int kInputs[] = {2, 3, 6, 7};

std::string cpu_name(int s) { return "socket " + std::to_string(s); }
std::string ioh_name(int i) { return "IOH " + std::to_string(i); }

}  // namespace

// Every line gets a trailing newline, the last included; an empty list gives an empty string.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

FabricTruth fabric_truth(const FabricDesc& desc, int sbsp) {
  FabricTruth t;
  t.sbsp = sbsp;
  // The {} initialiser leaves every distance 0, so -1 must be filled in first; otherwise the `< 0`
  // test below would never enqueue anything.
  for (auto& row : t.dist) row.fill(-1);
  // Adjacency over usable links: node n (CPU 0-3, IOH 4-7).
  std::array<std::vector<int>, 8> adj;
  for (const LinkDesc& l : desc.links) {
    if (!l.usable()) continue;
    // CPU ends keep their id and IOH ends are shifted by four, so IOH 1 is node 5; each link is
    // added in both directions.
    const int a = l.end[0].cpu ? l.end[0].id : kIohNode + l.end[0].id;
    const int b = l.end[1].cpu ? l.end[1].id : kIohNode + l.end[1].id;
    adj[a].push_back(b);
    adj[b].push_back(a);
  }
  // Distances from every node; only CPUs pass traffic on.
  for (int src = 0; src < 8; ++src) {
    std::deque<int> q{src};
    t.dist[src][src] = 0;
    while (!q.empty()) {
      const int n = q.front();
      q.pop_front();
      // A popped IOH is expanded only when it is the search's source. For example, if sockets 0
      // and 1 are joined only through IOH 0, dist[0][1] stays -1 while dist[0][4] and dist[1][4]
      // are 1.
      if (n >= kIohNode && n != src) continue;
      for (int m : adj[n])
        if (t.dist[src][m] < 0) {
          t.dist[src][m] = t.dist[src][n] + 1;
          q.push_back(m);
        }
    }
  }
  for (int s = 0; s < 4; ++s)
    if (t.dist[sbsp][s] >= 0) {
      // Reached over CPUs only: the path must not pass an IOH.
      t.cpus |= u8(1u << s);
    }
  // An IOH is present when any reached CPU has a usable link straight to node 4 + i.
  for (int i = 0; i < 4; ++i)
    for (int s = 0; s < 4; ++s)
      if (t.has_cpu(s))
        for (int m : adj[s])
          if (m == kIohNode + i) t.iohs |= u8(1u << i);
  return t;
}

// Each bit of the found masks that disagrees with the truth gives one message, phrased by which
// side has the bit set.
std::vector<std::string> check_presence(const FabricTruth& t, u8 cpus_found, u8 iohs_found) {
  std::vector<std::string> out;
  for (int s = 0; s < 4; ++s)
    if (t.has_cpu(s) != bool((cpus_found >> s) & 1))
      out.push_back(cpu_name(s) + (t.has_cpu(s) ? " is reachable but was not found" : " was found but is not reachable"));
  for (int i = 0; i < 4; ++i)
    if (t.has_ioh(i) != bool((iohs_found >> i) & 1))
      out.push_back(ioh_name(i) + (t.has_ioh(i) ? " is reachable but was not found" : " was found but is not reachable"));
  return out;
}

std::vector<std::string> check_link_words(const FabricDesc& desc, const FabricTruth& t,
                                          const u32 (&cpu_links)[4][4], const u32 (&ioh_links)[4][2]) {
  std::vector<std::string> out;
  // The wanted word stays 0 when there is no link at this end, the link is not up on this side, or
  // both ends are IOHs. Otherwise it encodes the far end: for a far CPU id 2 the low bits are 1 |
  // 2 << 1 = 0x5, plus the port in bits 8 and up. Attribute bits 2-3 move to 11-12 and bits 0-1
  // move to 13-14.
  auto expect = [&](const LinkEnd& here, u32 word) {
    const LinkDesc* l = desc.link_at(here);
    u32 want = 0;
    if (l) {
      const int side = l->end[0] == here ? 0 : 1;
      const LinkEnd& far = l->end[1 - side];
      const bool recorded = l->up[side] && (here.cpu || far.cpu);
      if (recorded) {
        const u32 port = far.cpu ? u32(Fabric::link_port(far.link)) : u32(far.link);
        const u32 attr = l->attributes[side];
        want = 1u | u32(far.id & 7) << 1 | u32(far.cpu ? 0 : 1) << 4 | port << 8 | ((attr >> 2) & 3) << 11 |
               (attr & 3) << 13;
      }
    }
    // Bit 16, the exclusion flag, is masked off here and judged separately below.
    if ((word & ~(1u << 16)) != want) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s: link word 0x%08X, the link says 0x%08X", here.text().c_str(), word, want);
      out.push_back(buf);
    }
  };
  for (int s = 0; s < 4; ++s)
    if (t.has_cpu(s))
      for (int k = 0; k < 4; ++k) expect(LinkEnd{true, s, k}, cpu_links[s][k]);
  for (int i = 0; i < 4; ++i)
    if (t.has_ioh(i))
      for (int j = 0; j < 2; ++j) expect(LinkEnd{false, i, j}, ioh_links[i][j]);

  // Exclusions: one link of each dual pair, on both ends; nothing else.
  auto excluded = [&](const LinkEnd& e) {
    // Ends of absent sockets or IOHs always count as not excluded.
    if (e.cpu) return t.has_cpu(e.id) && (cpu_links[e.id][e.link] >> 16) & 1;
    return t.has_ioh(e.id) && (ioh_links[e.id][e.link] >> 16) & 1;
  };
  std::vector<const LinkDesc*> checked;
  // Links between two present CPUs are gathered in either orientation, and only pairs joined by
  // exactly two are judged. Each link must be excluded on both ends or on neither, and exactly one
  // of the two must be excluded on both ends. Judged links go into checked.
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) {
      if (!t.has_cpu(a) || !t.has_cpu(b)) continue;
      std::vector<const LinkDesc*> pair;
      for (const LinkDesc& l : desc.links)
        if (l.usable() && l.end[0].cpu && l.end[1].cpu &&
            ((l.end[0].id == a && l.end[1].id == b) || (l.end[0].id == b && l.end[1].id == a)))
          pair.push_back(&l);
      if (pair.size() != 2) continue;
      int both = 0;
      for (const LinkDesc* l : pair) {
        checked.push_back(l);
        const bool x = excluded(l->end[0]), y = excluded(l->end[1]);
        if (x != y) out.push_back(l->end[0].text() + "-" + l->end[1].text() + " excluded on one end only");
        both += x && y;
      }
      if (both != 1)
        out.push_back("sockets " + std::to_string(a) + " and " + std::to_string(b) + ": " + std::to_string(both) +
                      " of their two links excluded");
    }
  // Any link outside the judged pairs, including IOH links and links of absent sockets, must have
  // no excluded end.
  for (const LinkDesc& l : desc.links) {
    if (std::find(checked.begin(), checked.end(), &l) != checked.end()) continue;
    for (const LinkEnd& e : l.end)
      if (excluded(e)) out.push_back(e.text() + " excluded but is not one of a dual pair");
  }
  return out;
}

std::vector<std::string> check_unicast(const Fabric& f, const FabricTruth& t) {
  std::vector<std::string> out;
  // Only the first failure is reported, in this order: undelivered, wrong node or node kind, then
  // a hop count different from the true distance.
  auto judge = [&](const std::string& what, const RouteResult& r, int want_node, bool want_cpu, int shortest) {
    if (!r.delivered)
      out.push_back(what + ": " + r.failure + " [" + r.path + "]");
    else if (r.at_cpu != want_cpu || r.node != want_node)
      out.push_back(what + ": delivered to the wrong node [" + r.path + "]");
    else if (r.hops != shortest)
      out.push_back(what + ": " + std::to_string(r.hops) + " hops, shortest " + std::to_string(shortest) + " [" +
                    r.path + "]");
  };
  for (int x = 0; x < 4; ++x) {
    if (!t.has_cpu(x)) continue;
    for (int in : kInputs) {
      for (int s = 0; s < 4; ++s)
        if (t.has_cpu(s) && s != x)
          judge(cpu_name(x) + " in" + std::to_string(in) + " to " + cpu_name(s), f.route_from_cpu(x, in, u8(4 * s + 2)),
                s, true, t.dist[x][s]);
      for (int i = 0; i < 4; ++i)
        if (t.has_ioh(i))
          judge(cpu_name(x) + " in" + std::to_string(in) + " to " + ioh_name(i), f.route_from_cpu(x, in, u8(4 * i)), i,
                false, t.dist[x][kIohNode + i]);
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (!t.has_ioh(i)) continue;
    // A missing commit is reported, and the routes through that IOH are still judged.
    if (!f.ioh_route_committed(i)) out.push_back(ioh_name(i) + ": route word never committed");
    for (int s = 0; s < 4; ++s)
      if (t.has_cpu(s))
        judge(ioh_name(i) + " to " + cpu_name(s), f.route_from_ioh(i, u8(4 * s + 2)), s, true, t.dist[kIohNode + i][s]);
    for (int k = 0; k < 4; ++k)
      if (t.has_ioh(k) && k != i)
        judge(ioh_name(i) + " to " + ioh_name(k), f.route_from_ioh(i, u8(4 * k)), k, false,
              t.dist[kIohNode + i][kIohNode + k]);
  }
  return out;
}

std::vector<std::string> check_broadcast(const Fabric& f, const FabricTruth& t) {
  std::vector<std::string> out;
  for (int r = 0; r < 4; ++r) {
    if (!t.has_cpu(r)) continue;
    for (int in : kInputs) {
      const BroadcastResult b = f.broadcast_from(r, in);
      const std::string who = "broadcast of " + cpu_name(r) + " in" + std::to_string(in);
      // A socket alone has nobody to broadcast to: its empty entry is
      // written invalid, and nothing is ever sent through it.
      const bool alone = t.cpus == (1u << r);
      if (!b.failure.empty() && !alone) out.push_back(who + ": " + b.failure);
      if (b.reached_ioh) out.push_back(who + ": reaches an IOH");
      for (int s = 0; s < 4; ++s) {
        // Each other present CPU must receive exactly one copy; the sender and absent sockets must
        // receive none.
        const int want = t.has_cpu(s) && s != r ? 1 : 0;
        if (b.received[s] != want)
          out.push_back(who + ": " + cpu_name(s) + " receives " + std::to_string(b.received[s]) + " copies");
      }
    }
  }
  return out;
}

std::vector<std::string> home_agent_report(const Fabric& f, const FabricTruth& t) {
  std::vector<std::string> out;
  for (int x = 0; x < 4; ++x)
    for (int s = 0; s < 4; ++s) {
      if (!t.has_cpu(x) || !t.has_cpu(s) || s == x) continue;
      for (int agent : {1, 3}) {
        // Home agents are tried only from input 2; a wrong delivery without a failure text is
        // reported as delivered elsewhere.
        const RouteResult r = f.route_from_cpu(x, 2, u8(4 * s + agent));
        if (!r.delivered || !r.at_cpu || r.node != s)
          out.push_back(cpu_name(x) + " to node " + std::to_string(4 * s + agent) + ": " +
                        (r.failure.empty() ? "delivered elsewhere" : r.failure) + " [" + r.path + "]");
      }
    }
  return out;
}

}  // namespace sim
