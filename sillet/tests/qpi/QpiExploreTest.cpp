// Exploration from the SBSP and the boot routes it programs on the way:
// the sockets found must be those a breadth-first search of the cabling
// reaches, and each must answer the SBSP from the moment it is found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QpiFabric.h"
#include "QpiRc/QpiExplore.h"
#include "QpiStop.h"

namespace qpi_test {
namespace {

// Route tables as the boot routes leave them, written the way the register
// layer writes them.
void Apply(SocketData& tables, const RouteWrite* writes, u8 count) {
  for (u8 w = 0; w < count; w++) {
    const RouteWrite& rw = writes[w];
    tables.cpu[rw.socket].route[rw.inPort][RouteTableIndex(rw.nodeId)] =
        MakeRouteEntry(rw.inPort, rw.outPort, true);
  }
}

struct Exploration {
  const Truth& truth;
  SocketData tables{};              // what the routers hold so far
  std::vector<std::string> faults;
  std::vector<u8> visited;          // systemTree indexes of CPUs expanded, in order
};

// A request from the SBSP's utility box to `target` and the reply back.
void CheckReachable(Exploration& e, u8 sbsp, Node node) {
  const u8 ubox = WireNodeId(sbsp, CPU_AID_UBOX);
  const std::string name = std::string(node.IsCpu() ? "C" : "H") + std::to_string(node.SocId());
  for (u8 in : {2, 6, 7}) {
    const u8 target = node.IsCpu() ? WireNodeId(node.SocId(), CPU_AID_UBOX) : WireNodeId(node.SocId(), IOH_AID);
    const Delivery there = Deliver(e.truth, e.tables, SOCKET_TYPE_CPU, sbsp, in, target);
    if (there.hops < 0) {
      e.faults.push_back("request to " + name + " from input " + std::to_string(in) + ": " + there.fault);
      continue;
    }
    // The reply: from the CPU's utility box (input 7), or from an IOH on the
    // link the request came in on.
    Delivery back;
    if (node.IsCpu()) {
      back = Deliver(e.truth, e.tables, SOCKET_TYPE_CPU, node.SocId(), 7, ubox);
    } else {
      const u8 cpu = there.links.back().first;
      u8 port = kNoNode;
      for (u8 k = 0; k < 4; k++)
        if (e.tables.cpu[cpu].link[k].LeadsTo(node.SocId(), SOCKET_TYPE_IOH)) port = LinkIndexToRboxPort(k);
      back = Deliver(e.truth, e.tables, SOCKET_TYPE_CPU, cpu, port, ubox);
    }
    if (back.hops < 0) e.faults.push_back("reply from " + name + ": " + back.fault);
  }
}

void ExploreWithBootRoutes(Exploration& e, SocketData& sd, u8 sbsp) {
  ExploreHooks hooks{};
  hooks.context = &e;
  hooks.readLinks = [](void* ctx, SocketData& data, Node node) {
    auto& ex = *static_cast<Exploration*>(ctx);
    ReadLinkWords(ex.truth, data, node.SocType(), node.SocId());
    ReadLinkWords(ex.truth, ex.tables, node.SocType(), node.SocId());
  };
  hooks.visitCpu = [](void* ctx, SocketData&, u8 index) { static_cast<Exploration*>(ctx)->visited.push_back(index); };
  hooks.foundSocket = [](void* ctx, SocketData& data, u8 parent, u8 added, u8 port) {
    auto& ex = *static_cast<Exploration*>(ctx);
    RouteWrite writes[QPI_BOOT_ROUTE_WRITES];
    const u8 sbspId = data.systemTree.node[0].SocId();
    const u8 count = ComputeBootRoutes(data, sbspId, parent, added, port, writes);
    Apply(ex.tables, writes, count);
    CheckReachable(ex, sbspId, data.systemTree.node[added]);
  };
  ExploreSystem(sd, sbsp, hooks);
}

class QpiExplore : public ::testing::TestWithParam<Platform> {};

TEST_P(QpiExplore, FindsTheReachableSocketsAndReachesEachAtOnce) {
  const Platform& p = GetParam();
  const Truth t(p);
  static SocketData sd;
  sd = SocketData{};
  Exploration e{t, {}, {}, {}};
  ExploreWithBootRoutes(e, sd, p.sbsp);
  for (const std::string& f : e.faults) ADD_FAILURE() << f;

  const std::vector<int> dist = t.Distances(p.sbsp, true);
  for (u8 v = 0; v < 8; v++) {
    const bool cpu = v < 4;
    const u8 id = cpu ? v : u8(v - 4);
    const Node record = cpu ? sd.cpu[id].node : sd.ioh[id].node;
    EXPECT_EQ(record.Valid(), t.present[v]) << (cpu ? "C" : "H") << int(id);
    if (record.Valid()) {
      EXPECT_EQ(record.SocId(), id);
    }
    const u8 hop = TreeHopCount(sd.systemTree, id, cpu ? SOCKET_TYPE_CPU : SOCKET_TYPE_IOH);
    EXPECT_EQ(hop, t.present[v] ? u8(dist[v]) : u8(0xFF)) << (cpu ? "C" : "H") << int(id);
  }
  // Breadth first: CPUs are expanded nearest first.
  for (size_t k = 1; k < e.visited.size(); k++)
    EXPECT_LE(sd.systemTree.node[e.visited[k - 1]].Hop(), sd.systemTree.node[e.visited[k]].Hop());
}

INSTANTIATE_TEST_SUITE_P(Table, QpiExplore, ::testing::ValuesIn(Platforms()),
                         [](const ::testing::TestParamInfo<Platform>& info) { return info.param.name; });

TEST(QpiExploreRules, LegacyRoutesJoinACpuWithoutIohLinkToTheLegacyIoh) {
  // CPU 3 has no link to the legacy IOH at position 1; CPU 2 of a chain is
  // two hops out.
  struct Case {
    const char* platform;
    u8 cpu;
    u8 lioh;
  } cases[] = {{"sockets_0_1_3_legacy_ioh_at_1", 3, 1}, {"four_iohs_chain", 2, 0}};
  for (const Case& c : cases) {
    const Platform p = Find(c.platform);
    const Truth t(p);
    static SocketData sd;
    sd = SocketData{};
    Exploration e{t, {}, {}, {}};
    ExploreWithBootRoutes(e, sd, p.sbsp);
    const u8 lioh = c.lioh;
    SocketData tables{};
    for (u8 s = 0; s < 4; s++) ReadLinkWords(t, tables, SOCKET_TYPE_CPU, s);
    RouteWrite writes[QPI_BOOT_ROUTE_WRITES];
    const u8 index = FindTreeNode(sd.systemTree, c.cpu, SOCKET_TYPE_CPU);
    ASSERT_NE(index, kNoNode);
    Apply(tables, writes, ComputeLegacyBootRoutes(sd, p.sbsp, lioh, index, writes));
    for (u8 in : {2, 6}) {
      const Delivery fetch = Deliver(t, tables, SOCKET_TYPE_CPU, c.cpu, in, WireNodeId(lioh, IOH_AID));
      ASSERT_GE(fetch.hops, 1) << c.platform << ": " << fetch.fault;
      EXPECT_EQ(fetch.links.back().first, p.sbsp) << "through the SBSP's own IOH link";
      // The IOH answers on the link the request came in on.
      u8 port = kNoNode;
      for (u8 k = 0; k < 4; k++)
        if (tables.cpu[p.sbsp].link[k].LeadsTo(lioh, SOCKET_TYPE_IOH)) port = LinkIndexToRboxPort(k);
      const Delivery reply = Deliver(t, tables, SOCKET_TYPE_CPU, p.sbsp, port, WireNodeId(c.cpu, CPU_AID_UBOX));
      EXPECT_EQ(reply.hops, fetch.hops - 1) << c.platform << ": " << reply.fault;
    }
  }
}

TEST(QpiExploreRules, SbspWithoutLegacyIohLinkStops) {
  const Platform p = Find("sockets_0_1_3_legacy_ioh_at_1");
  const Truth t(p);
  static SocketData sd;
  sd = SocketData{};
  Exploration e{t, {}, {}, {}};
  ExploreWithBootRoutes(e, sd, p.sbsp);
  RouteWrite writes[QPI_BOOT_ROUTE_WRITES];
  try {
    ComputeLegacyBootRoutes(sd, p.sbsp, 3, FindTreeNode(sd.systemTree, 3, SOCKET_TYPE_CPU), writes);
    ADD_FAILURE() << "no link to IOH 3 from the SBSP, yet routes computed";
  } catch (const QpiStopped& stop) {
    EXPECT_EQ(stop.source, ".\\QpiRc\\QpiLinks");
    EXPECT_EQ(stop.line, 2486u);
  }
}

}  // namespace
}  // namespace qpi_test
