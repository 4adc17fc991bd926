// Topology trees and the route entries they produce.
//
// Every CPU gets a breadth-first shortest-path tree over the routable links.
// Equal-length paths are decided by load (how many routes of earlier roots
// already use the path's edges), then by the lower socket id hop by hop; in a
// plain four-CPU ring a two-hop path is refused when routes computed so far
// already run the other way round. Route entries are derived from each tree
// as it is finished, so the order of the roots matters.
#include "QpiRc/QpiTopology.h"

#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"

namespace sillet {

namespace {

constexpr u8 kMaxHops = 16;

// --------------------------------------------------------------- helpers

void ClearTree(TopologyTree& tree) {
  for (u8 i = 0; i < QPI_TREE_NODES; i++) tree.node[i] = Node{0};
}

void StoreRoute(SocketData& sd, u8 cpu, u8 in, u8 dest, u8 out, bool destIsCpu) {
  CpuRecord& rec = sd.cpu[cpu & 3];
  const u32 entry = MakeRouteEntry(in, out, destIsCpu);
  const u32 current = rec.route[in & 7][dest];
  if (current != 0 && current != entry) QPI_FAIL(QPI_SRC_DISCOVERY, 1021);
  rec.route[in & 7][dest] = entry;
  rec.useCount[in & 7][dest]++;
}

// Stores the same entry at every port of a pair (a single link has one).
void StoreRouteOnPorts(SocketData& sd, u8 cpu, u8 in1, u8 in2, u8 dest, u8 out, bool destIsCpu) {
  StoreRoute(sd, cpu, in1, dest, out, destIsCpu);
  if (in2 != in1) StoreRoute(sd, cpu, in2, dest, out, destIsCpu);
}

void AddBroadcast(SocketData& sd, u8 cpu, u8 in, u8 source, u8 out) {
  CpuRecord& rec = sd.cpu[cpu & 3];
  rec.broadcast[in & 7][source] = AddBroadcastOutput(rec.broadcast[in & 7][source], in, out);
}

// The child of a broadcast edge receives the root's broadcast on `in`.
void MarkBroadcastInUse(SocketData& sd, u8 cpu, u8 in, u8 source) {
  CpuRecord& rec = sd.cpu[cpu & 3];
  if (rec.broadcast[in & 7][source] != 0) QPI_FAIL(QPI_SRC_DISCOVERY, 1074);
  rec.broadcast[in & 7][source] = BCAST_IN_USE;
}

// Ports of CPU `cpu` toward a neighbouring socket; the neighbour must be linked.
void NeighbourPorts(const SocketData& sd, u8 cpu, Node to, u8& first, u8& second) {
  const u8 count = PortsToward(sd, cpu & 3, to.SocId(), to.SocType(), first, second);
  QPI_ASSERT(count != 0, QPI_SRC_DISCOVERY, __LINE__);
}

bool EntryLeavesOn(const SocketData& sd, u8 cpu, u8 in, u8 dest, u8 port) {
  const u32 entry = sd.cpu[cpu & 3].route[in][dest];
  return entry != 0 && OutputPortFromCode(in, RouteEntryCode(entry)) == port;
}

// ------------------------------------------------------------ tie-breaks

// Load of the edge from CPU `parent` to `child`: how many stored routes of
// the parent already leave on the port toward the child.
u8 EdgeLoad(const SocketData& sd, Node parent, Node child) {
  const u8 x = ParentPortTowardChild(sd, parent, child);
  if (x == QPI_NO_PORT) return 0;
  const CpuRecord& rec = sd.cpu[parent.SocId() & 3];
  const u8 link = RboxPortToLinkIndex(x);
  u8 load = 0;
  for (u8 m = 0; m < QPI_CPU_LINKS; m++) {
    if (m == link || !rec.link[m].Valid()) continue;
    const u8 p = LinkIndexToRboxPort(m);
    for (u8 n = 0; n < QPI_ROUTE_DESTS; n++)
      if (EntryLeavesOn(sd, parent.SocId(), p, n, x)) load = u8(load + rec.useCount[p][n]);
  }
  const u8 childId = NodeIdOf(child);
  for (u8 n = 0; n < QPI_ROUTE_DESTS; n++)
    if (n != childId && EntryLeavesOn(sd, parent.SocId(), QPI_RBOX_P2_SBOX0, n, x))
      load = u8(load + rec.useCount[QPI_RBOX_P2_SBOX0][n]);
  return load;
}

// Sum of the edge loads from `node` (in the tree or a candidate) up to the root.
u8 PathLoad(const SocketData& sd, const TopologyTree& tree, Node node) {
  u8 load = 0;
  Node child = node;
  for (u8 guard = 0; guard < kMaxHops && child.ParentIndex() < QPI_TREE_NODES; guard++) {
    const Node parent = tree.node[child.ParentIndex()];
    load = u8(load + EdgeLoad(sd, parent, child));
    child = parent;
  }
  return load;
}

// Socket ids along the path from the root, by hop (index 0 = root).
void PathSockets(const TopologyTree& tree, Node node, u8 (&path)[kMaxHops]) {
  for (u8 h = 0; h < kMaxHops; h++) path[h] = 0xFF;
  Node n = node;
  for (u8 guard = 0; guard < kMaxHops; guard++) {
    path[n.Hop()] = n.SocId();
    if (n.ParentIndex() >= QPI_TREE_NODES) break;
    n = tree.node[n.ParentIndex()];
  }
}

// -1: the existing path wins, 1: the candidate wins, 0: same sockets throughout.
s32 ComparePathSockets(const TopologyTree& tree, Node existing, Node candidate) {
  u8 e[kMaxHops], c[kMaxHops];
  PathSockets(tree, existing, e);
  PathSockets(tree, candidate, c);
  for (u8 h = 1; h < kMaxHops && e[h] != 0xFF; h++) {
    if (e[h] < c[h]) return -1;
    if (c[h] < e[h]) return 1;
  }
  return 0;
}

// Ring rule for root g, middle CPU p and candidate l two hops away: true when
// routes already computed run between them the other way round the square.
bool RingCheck(const SocketData& sd, u8 g, u8 p, u8 l) {
  const u8 s2 = QPI_RBOX_P2_SBOX0;
  for (u8 k = 0; k < QPI_CPU_LINKS; k++) {
    const LinkWord lw = sd.cpu[g].link[k];
    if (!lw.Valid() || lw.PeerType() != SOCKET_TYPE_CPU || lw.PeerSocId() == p) continue;
    if (EntryLeavesOn(sd, lw.PeerSocId(), s2, CpuNodeId(p), lw.PeerPort())) return true;
  }
  u8 lToP = QPI_NO_PORT, pToL = QPI_NO_PORT;
  for (u8 k = 0; k < QPI_CPU_LINKS; k++) {
    const LinkWord lw = sd.cpu[l].link[k];
    if (lw.LeadsTo(p, SOCKET_TYPE_CPU) && lToP == QPI_NO_PORT) {
      lToP = LinkIndexToRboxPort(k);
      pToL = lw.PeerPort();
    }
  }
  if (lToP == QPI_NO_PORT) return false;
  for (u8 k = 0; k < QPI_CPU_LINKS; k++) {
    const LinkWord lw = sd.cpu[l].link[k];
    if (!lw.Valid() || lw.PeerType() != SOCKET_TYPE_CPU || lw.PeerSocId() == p) continue;
    if (EntryLeavesOn(sd, p, s2, CpuNodeId(lw.PeerSocId()), pToL)) return true;
  }
  return EntryLeavesOn(sd, l, s2, CpuNodeId(g), lToP);
}

// ---------------------------------------------------------------- routes

// Unicast routes from the tree root to the node at `childIdx` (whose parent
// is `parentIdx`), and back to the root when the node is an IOH.
void RouteToChild(SocketData& sd, u8 root, const TopologyTree& tree, u8 parentIdx, u8 childIdx) {
  const Node dest = tree.node[childIdx];
  const bool toCpu = dest.IsCpu();
  const u8 destId = NodeIdOf(dest);
  const u8 sourceId = CpuNodeId(root);
  if (!toCpu) {
    const u8 OutPort = dest.Port();
    QPI_ASSERT(OutPort < QPI_BXB_PORTS, QPI_SRC_DISCOVERY, __LINE__);
    IohRecord& ioh = sd.ioh[dest.SocId() & 3];
    ioh.routeWord = SetIohRouteToCpu(ioh.routeWord, root, OutPort);
  }
  u8 below = childIdx;
  u8 at = parentIdx;
  for (u8 guard = 0; at != 0; guard++) {
    QPI_ASSERT(guard < QPI_TREE_NODES, QPI_SRC_DISCOVERY, __LINE__);
    const Node x = tree.node[at];
    const u8 aboveIdx = TreeParent(tree, at);
    const Node above = tree.node[aboveIdx];
    const Node child = tree.node[below];
    const u8 down = ParentPortTowardChild(sd, x, child);
    QPI_ASSERT(down != QPI_NO_PORT, QPI_SRC_DISCOVERY, __LINE__);
    u8 up1, up2;
    NeighbourPorts(sd, x.SocId(), above, up1, up2);
    StoreRouteOnPorts(sd, x.SocId(), up1, up2, destId, down, toCpu);
    if (!toCpu) {
      u8 down1, down2;
      NeighbourPorts(sd, x.SocId(), child, down1, down2);
      StoreRouteOnPorts(sd, x.SocId(), down1, down2, sourceId, x.Port(), true);
    }
    below = at;
    at = aboveIdx;
  }
  u8 first, second;
  NeighbourPorts(sd, root, tree.node[below], first, second);
  StoreRoute(sd, root, QPI_RBOX_P2_SBOX0, destId, first, toCpu);
  StoreRoute(sd, root, QPI_RBOX_P3_SBOX0, destId, first, toCpu);
  StoreRoute(sd, root, QPI_RBOX_P6_SBOX1, destId, second, toCpu);
  StoreRoute(sd, root, QPI_RBOX_P7_BBOX1_UBOX, destId, second, toCpu);
}

// Broadcast outputs of the root's tree for the CPU edge parent -> child.
void BroadcastEdge(SocketData& sd, u8 root, const TopologyTree& tree, u8 parentIdx, u8 childIdx) {
  const Node parent = tree.node[parentIdx];
  const Node child = tree.node[childIdx];
  if (parentIdx == 0) {
    u8 first, second;
    NeighbourPorts(sd, root, child, first, second);
    AddBroadcast(sd, root, QPI_RBOX_P2_SBOX0, root, first);
    AddBroadcast(sd, root, QPI_RBOX_P3_SBOX0, root, first);
    AddBroadcast(sd, root, QPI_RBOX_P6_SBOX1, root, second);
    AddBroadcast(sd, root, QPI_RBOX_P7_BBOX1_UBOX, root, second);
  } else {
    // Forward from every port the broadcast can arrive on (both of a pair).
    const u8 out = ParentPortTowardChild(sd, parent, child);
    QPI_ASSERT(out != QPI_NO_PORT, QPI_SRC_DISCOVERY, __LINE__);
    u8 in1, in2;
    NeighbourPorts(sd, parent.SocId(), tree.node[TreeParent(tree, parentIdx)], in1, in2);
    AddBroadcast(sd, parent.SocId(), in1, root, out);
    if (in2 != in1) AddBroadcast(sd, parent.SocId(), in2, root, out);
  }
  u8 in1, in2;
  NeighbourPorts(sd, child.SocId(), parent, in1, in2);
  MarkBroadcastInUse(sd, child.SocId(), in1, root);
  if (in2 != in1) MarkBroadcastInUse(sd, child.SocId(), in2, root);
}

}  // namespace

// ------------------------------------------------------------ public steps

u8 ComputeRingFlag(const SocketData& sd) {
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    const CpuRecord& rec = sd.cpu[s];
    if (!rec.node.Valid()) return 0;
    u8 count = 0;
    u8 peers[QPI_CPU_LINKS] = {};
    for (u8 k = 0; k < QPI_CPU_LINKS; k++) {
      const LinkWord lw = rec.link[k];
      if (lw.Valid() && lw.PeerType() == SOCKET_TYPE_CPU) peers[count++] = lw.PeerSocId();
    }
    if (count != 2 || peers[0] == peers[1]) return 0;
  }
  return 1;
}

s32 InsertLeafNode(SocketData& sd, TopologyTree& tree, Node leaf) {
  const Node root = tree.node[0];
  const u8 parentIdx = leaf.ParentIndex();
  QPI_ASSERT(root.Valid(), QPI_SRC_DISCOVERY, __LINE__);
  QPI_ASSERT(parentIdx < QPI_TREE_NODES, QPI_SRC_DISCOVERY, __LINE__);
  const Node parent = tree.node[parentIdx];

  if (sd.ringFlag == 1 && leaf.IsCpu() && root.IsCpu() && parentIdx != 0 &&
      RingCheck(sd, root.SocId() & 3, parent.SocId() & 3, leaf.SocId() & 3))
    return 0;

  for (u8 i = 0; i < QPI_TREE_NODES; i++) {
    const Node existing = tree.node[i];
    if (!existing.Valid()) {
      tree.node[i] = leaf;
      return 0;
    }
    if (!existing.SameSocket(leaf) || existing.Hop() != leaf.Hop()) continue;
    // A competing path of the same length: the less loaded one stays.
    const u8 loadE = u8(TreeChildCount(tree, existing.ParentIndex()) - 1 + PathLoad(sd, tree, existing));
    const u8 loadL = u8(TreeChildCount(tree, parentIdx) + PathLoad(sd, tree, leaf));
    if (loadE < loadL) return 0;
    if (loadL < loadE) {
      tree.node[i] = leaf;
      return 0;
    }
    const s32 order = ComparePathSockets(tree, existing, leaf);
    if (order < 0) return 0;
    if (order > 0) {
      tree.node[i] = leaf;
      return 0;
    }
  }
  return -1;
}

void BuildCpuTree(SocketData& sd, u8 root) {
  TopologyTree& tree = sd.cpuTree[root & 3];
  ClearTree(tree);
  if (AppendTreeNode(tree, Node::Make(root, SOCKET_TYPE_CPU, QPI_RBOX_P7_BBOX1_UBOX, 0, QPI_ROOT_PARENT)) != 0)
    QPI_FAIL(QPI_SRC_DISCOVERY, 268);
  for (u8 i = 0; i < QPI_TREE_NODES && tree.node[i].Valid(); i++) {
    const Node x = tree.node[i];
    if (!x.IsCpu()) continue;
    for (u8 j = 0; j < QPI_CPU_LINKS; j++) {
      const LinkWord lw = sd.cpu[x.SocId() & 3].link[j];
      if (!lw.Routable()) continue;
      const Node candidate =
          Node::Make(lw.PeerSocId(), lw.PeerType(), lw.PeerPort(), u8(x.Hop() + 1), i);
      bool nearer = false;
      for (u8 k = 0; k < QPI_TREE_NODES; k++) {
        const Node n = tree.node[k];
        nearer |= n.Valid() && n.SameSocket(candidate) && n.Hop() < candidate.Hop();
      }
      if (nearer) continue;
      if (InsertLeafNode(sd, tree, candidate) != 0) QPI_FAIL(QPI_SRC_DISCOVERY, 406);
    }
  }
}

void ComputeCpuTreeRoutes(SocketData& sd, u8 root) {
  const TopologyTree& tree = sd.cpuTree[root & 3];
  for (u8 i = 0; i < QPI_TREE_NODES; i++) {
    const Node p = tree.node[i];
    if (!p.Valid() || !p.IsCpu()) continue;
    for (u8 j = 0; j < QPI_CPU_LINKS; j++) {
      const LinkWord lw = sd.cpu[p.SocId() & 3].link[j];
      if (!lw.Routable()) continue;
      const u8 c = FindTreeNode(tree, lw.PeerSocId(), lw.PeerType(), u8(p.Hop() + 1), lw.PeerPort());
      if (c == QPI_NO_PORT) continue;
      RouteToChild(sd, root, tree, i, c);
      if (tree.node[c].IsCpu()) BroadcastEdge(sd, root, tree, i, c);
    }
  }
}

void BuildIohTree(SocketData& sd, u8 iohId) {
  const u8 i = iohId & 3;
  const IohRecord& ioh = sd.ioh[i];
  TopologyTree& tree = sd.iohTree[i];
  ClearTree(tree);
  if (AppendTreeNode(tree, Node::Make(i, SOCKET_TYPE_IOH, QPI_RBOX_P7_BBOX1_UBOX, 0, QPI_ROOT_PARENT)) != 0)
    QPI_FAIL(QPI_SRC_DISCOVERY, 311);

  u8 Index = i + 1;
  while (Index < MAX_IOH_SOCKETS && !sd.ioh[Index].node.Valid()) Index++;
  QPI_ASSERT(Index != MAX_IOH_SOCKETS, QPI_SRC_DISCOVERY, __LINE__);

  // Base link: the one whose CPU is nearer the next IOH (link 0 on a tie).
  u8 base;
  if (ioh.link[0].Valid() && ioh.link[1].Valid()) {
    const u8 Hop0 = TreeHopCount(sd.cpuTree[ioh.link[0].PeerSocId() & 3], Index, SOCKET_TYPE_IOH);
    const u8 Hop1 = TreeHopCount(sd.cpuTree[ioh.link[1].PeerSocId() & 3], Index, SOCKET_TYPE_IOH);
    QPI_ASSERT(Hop0 != 0xFF, QPI_SRC_DISCOVERY, __LINE__);
    QPI_ASSERT(Hop1 != 0xFF, QPI_SRC_DISCOVERY, __LINE__);
    base = Hop1 < Hop0 ? 1 : 0;
  } else {
    QPI_ASSERT(ioh.link[0].Valid() || ioh.link[1].Valid(), QPI_SRC_DISCOVERY, __LINE__);
    base = ioh.link[0].Valid() ? 0 : 1;
  }
  const LinkWord baseLink = ioh.link[base];
  const TopologyTree& cpuTree = sd.cpuTree[baseLink.PeerSocId() & 3];

  // Keep the nodes on the paths from that CPU to the IOHs above i.
  bool keep[QPI_TREE_NODES] = {};
  for (u8 k = 0; k < QPI_TREE_NODES; k++) {
    const Node n = cpuTree.node[k];
    if (!n.Valid() || !n.IsIoh() || n.SocId() <= i) continue;
    u8 at = k;
    for (u8 guard = 0; guard < QPI_TREE_NODES && at < QPI_TREE_NODES && !keep[at]; guard++) {
      keep[at] = true;
      at = cpuTree.node[at].ParentIndex();
    }
  }
  for (u8 k = 0; k < QPI_TREE_NODES; k++) {
    if (!keep[k]) continue;
    const Node n = cpuTree.node[k];
    const u8 port = k == 0 ? baseLink.PeerPort() : n.Port();
    if (AppendTreeNode(tree, Node::Make(n.SocId(), n.SocType(), port, u8(n.Hop() + 1), 0)) != 0)
      QPI_FAIL(QPI_SRC_DISCOVERY, __LINE__);
  }
  // Parents: the node at the far end of the link on each node's Port.
  for (u8 k = 1; k < QPI_TREE_NODES; k++) {
    const Node n = tree.node[k];
    if (!n.Valid()) break;
    const LinkWord lw = n.IsCpu() ? sd.cpu[n.SocId() & 3].link[RboxPortToLinkIndex(n.Port())]
                                  : sd.ioh[n.SocId() & 3].link[n.Port() & 1];
    u8 ParentIndex = lw.Valid() ? FindTreeNode(tree, lw.PeerSocId(), lw.PeerType()) : u8(0xFF);
    QPI_ASSERT(ParentIndex != 0xFF, QPI_SRC_DISCOVERY, __LINE__);
    tree.node[k] = Node{(n.raw & ~(0xFFu << 16)) | (u32(ParentIndex) << 16)};
  }

  // Routes between IOH i and every IOH below it in the tree.
  const u8 rootId = IohNodeId(i);
  for (u8 k = 1; k < QPI_TREE_NODES; k++) {
    const Node j = tree.node[k];
    if (!j.Valid() || !j.IsIoh()) continue;
    const u8 jId = IohNodeId(j.SocId());
    IohRecord& jRec = sd.ioh[j.SocId() & 3];
    jRec.routeWord = SetIohRouteToIoh(jRec.routeWord, i, j.Port());
    u8 below = k;
    u8 at = TreeParent(tree, k);
    for (u8 guard = 0; at != 0; guard++) {
      QPI_ASSERT(guard < QPI_TREE_NODES, QPI_SRC_DISCOVERY, __LINE__);
      const Node x = tree.node[at];
      const u8 aboveIdx = TreeParent(tree, at);
      const Node child = tree.node[below];
      const u8 down = ParentPortTowardChild(sd, x, child);
      QPI_ASSERT(down != QPI_NO_PORT, QPI_SRC_DISCOVERY, __LINE__);
      u8 up1, up2, down1, down2;
      if (aboveIdx == 0) {
        up1 = up2 = x.Port();   // the link to IOH i
      } else {
        NeighbourPorts(sd, x.SocId(), tree.node[aboveIdx], up1, up2);
      }
      NeighbourPorts(sd, x.SocId(), child, down1, down2);
      StoreRouteOnPorts(sd, x.SocId(), up1, up2, jId, down, false);
      StoreRouteOnPorts(sd, x.SocId(), down1, down2, rootId, x.Port(), false);
      below = at;
      at = aboveIdx;
    }
    IohRecord& root = sd.ioh[i];
    root.routeWord = SetIohRouteToIoh(root.routeWord, j.SocId(), base);
  }
}

void BuildTopologyTrees(SocketData& sd, QpiCheckpointHook checkpoint) {
  if (checkpoint) checkpoint(0, QPI_KEEP, QPI_KEEP, 0xA7, 1);
  sd.ringFlag = 0;
  sd.ringFlag = ComputeRingFlag(sd);
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!sd.cpu[s].node.Valid()) continue;
    if (checkpoint) checkpoint(u8(1u << s), SOCKET_TYPE_CPU, QPI_KEEP, QPI_KEEP, 2);
    BuildCpuTree(sd, s);
    ComputeCpuTreeRoutes(sd, s);
    if (checkpoint) checkpoint(u8(1u << s), SOCKET_TYPE_CPU, QPI_KEEP, QPI_KEEP, 3);
  }
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!sd.ioh[i].node.Valid()) continue;
    bool higher = false;
    for (u8 k = i + 1; k < MAX_IOH_SOCKETS; k++) higher |= sd.ioh[k].node.Valid();
    if (!higher) continue;
    if (checkpoint) checkpoint(u8(1u << i), SOCKET_TYPE_IOH, QPI_KEEP, QPI_KEEP, 2);
    BuildIohTree(sd, i);
    if (checkpoint) checkpoint(u8(1u << i), SOCKET_TYPE_IOH, QPI_KEEP, QPI_KEEP, 3);
  }
}

}  // namespace sillet
