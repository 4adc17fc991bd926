// Topology trees and route tables on plain data, for a table of platforms.
//
// Each platform is a list of cables. The test derives, on its own, which
// sockets the SBSP can see and what every link word must hold, runs pruning
// and tree building, and then judges the result only by what a router would
// do with the tables: every unicast packet must arrive over a shortest path
// of the cabled graph, and every broadcast must reach each other CPU once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QpiFabric.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiTopology.h"
#include "QpiStop.h"

namespace qpi_test {
namespace {

using namespace sillet;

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

  ExpectEveryRouteDelivered(t, ComputedTables(sd));
}

INSTANTIATE_TEST_SUITE_P(Table, QpiPlatforms, ::testing::ValuesIn(Platforms()),
                         [](const ::testing::TestParamInfo<Platform>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Squares, QpiPlatforms, ::testing::ValuesIn(Squares()),
                         [](const ::testing::TestParamInfo<Platform>& info) { return info.param.name; });

// ------------------------------------------------------- particular rules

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
