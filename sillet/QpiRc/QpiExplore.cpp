// Exploration of the fabric from the SBSP and the temporary boot routes.
#include "QpiRc/QpiExplore.h"

#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"

namespace sillet {

namespace {

// Appends route writes to the caller's array. count must start at 0, and the assert stops before
// any write past the array's end.
struct WriteList {
  RouteWrite (&writes)[QPI_BOOT_ROUTE_WRITES];
  u8 count;

  void Add(u8 socket, u8 inPort, u8 nodeId, u8 outPort) {
    QPI_ASSERT(count < QPI_BOOT_ROUTE_WRITES, QPI_SRC_MAIN, __LINE__);
    writes[count++] = RouteWrite{socket, inPort, nodeId, outPort};
  }
};

// Port of a tree node's parent on the link that leads to the node.
u8 ParentSidePort(const SocketData& sd, Node node) {
  // For a CPU, Port() is its own router port on the link to its parent; that port's link word
  // gives the parent's port. For an IOH, bit 0 of the port selects one of its two links.
  if (node.IsCpu()) return sd.cpu[node.SocId() & 3].link[RboxPortToLinkIndex(node.Port())].PeerPort();
  return sd.ioh[node.SocId() & 3].link[node.Port() & 1].PeerPort();
}

void MarkFound(SocketData& sd, Node node) {
  if (node.IsCpu())
    sd.cpu[node.SocId() & 3].node = Node::Record(node.SocId(), SOCKET_TYPE_CPU);
  else
    sd.ioh[node.SocId() & 3].node = Node::Record(node.SocId(), SOCKET_TYPE_IOH);
}

}  // namespace

void ExploreSystem(SocketData& sd, u8 sbspId, const ExploreHooks& hooks) {
  if (hooks.checkpoint) hooks.checkpoint(u8(1u << (sbspId & 3)), SOCKET_TYPE_CPU, QPI_KEEP, 0xA3, 0);
  TopologyTree& tree = sd.systemTree;
  // The root carries the SBSP's U-box port and the root-parent marker at hop 0; a failure to add
  // it ends in a fatal stop.
  const Node root = Node::Make(sbspId, SOCKET_TYPE_CPU, QPI_RBOX_P7_BBOX1_UBOX, 0, QPI_ROOT_PARENT);
  if (AppendTreeNode(tree, root) != 0) QPI_FAIL(QPI_SRC_MAIN, 788);
  MarkFound(sd, root);

  // The tree list grows while it is walked, so nodes are handled in the order found, breadth
  // first. The loop ends at the first invalid entry or at the tree's capacity.
  for (u8 i = 0; i < QPI_TREE_NODES && tree.node[i].Valid(); i++) {
    const Node node = tree.node[i];
    hooks.readLinks(hooks.context, sd, node);
    // The links of IOHs are read, but their peers are not added.
    if (!node.IsCpu()) continue;   // IOHs are not expanded
    if (i != 0) {
      const Node Parent = tree.node[TreeParent(tree, i)];
      QPI_ASSERT(Parent.SocType() == SOCKET_TYPE_CPU, QPI_SRC_MAIN, 818);
    }
    if (hooks.visitCpu) hooks.visitCpu(hooks.context, sd, i);
    for (u8 k = 0; k < QPI_CPU_LINKS; k++) {
      const LinkWord lw = sd.cpu[node.SocId() & 3].link[k];
      if (!lw.Valid()) continue;
      // A peer already in the tree is skipped, so each socket is added once, under the first CPU
      // that reaches it.
      if (FindTreeNode(tree, lw.PeerSocId(), lw.PeerType()) != QPI_NO_PORT) continue;
      const Node found = Node::Make(lw.PeerSocId(), lw.PeerType(), lw.PeerPort(), u8(node.Hop() + 1), i);
      if (AppendTreeNode(tree, found) != 0) {
        if (hooks.checkpoint) hooks.checkpoint(u8(1u << (sbspId & 3)), QPI_KEEP, QPI_KEEP, 0xD9, 3);
        QPI_FAIL(QPI_SRC_MAIN, 940);
      }
      MarkFound(sd, found);
      // The new node's index is looked up again after the append and given to foundSocket.
      const u8 added = FindTreeNode(tree, found.SocId(), found.SocType());
      if (hooks.foundSocket) hooks.foundSocket(hooks.context, sd, i, added, LinkIndexToRboxPort(k));
    }
  }
}

// Fills writes with the routes a newly found socket needs and returns their count. A new CPU
// directly under the SBSP gives 3 + 1 = 4 writes; one under a CPU at index 1 gives 2 + 3 + 1 = 6.
u8 ComputeBootRoutes(const SocketData& sd, u8 sbspId, u8 parentIndex, u8 newIndex, u8 parentPort,
                     RouteWrite (&writes)[QPI_BOOT_ROUTE_WRITES]) {
  const TopologyTree& tree = sd.systemTree;
  QPI_ASSERT(parentIndex < QPI_TREE_NODES && newIndex < QPI_TREE_NODES, QPI_SRC_MAIN, __LINE__);
  const Node parent = tree.node[parentIndex];
  const Node child = tree.node[newIndex];
  if (parent.SocId() >= MAX_CPU_SOCKETS) QPI_FAIL(QPI_SRC_MAIN, 1266);

  WriteList list{writes, 0};
  const u8 ubox = WireNodeId(sbspId, CPU_AID_UBOX);
  const u8 target = child.IsCpu() ? WireNodeId(child.SocId(), CPU_AID_UBOX) : WireNodeId(child.SocId(), IOH_AID);

  // From the parent up to the SBSP: requests down toward the new socket,
  // replies up toward the SBSP.
  u8 cLocalPort = parentPort;
  // Walks from the parent up to index 0. cLocalPort starts as the parent's port toward the child,
  // and after each step becomes the next ancestor's port toward x.
  u8 at = parentIndex;
  // The guard limits the walk to the tree's size.
  for (u8 guard = 0; at != 0; guard++) {
    QPI_ASSERT(guard < QPI_TREE_NODES, QPI_SRC_MAIN, __LINE__);
    const Node x = tree.node[at];
    if (x.IsCpu()) {   // an IOH never forwards (and is never a parent here)
      const u8 pLocalPort = x.Port();
      QPI_ASSERT(cLocalPort != pLocalPort, QPI_SRC_MAIN, 1329);
      list.Add(x.SocId(), pLocalPort, target, cLocalPort);
      list.Add(x.SocId(), cLocalPort, ubox, pLocalPort);
    }
    cLocalPort = ParentSidePort(sd, x);
    at = TreeParent(tree, at);
  }
  // At the SBSP, the path toward the new socket must not leave through one of the three local
  // ports whose traffic is routed below.
  QPI_ASSERT(cLocalPort != QPI_RBOX_P2_SBOX0, QPI_SRC_MAIN, 1300);
  QPI_ASSERT(cLocalPort != QPI_RBOX_P6_SBOX1, QPI_SRC_MAIN, 1309);
  QPI_ASSERT(cLocalPort != QPI_RBOX_P7_BBOX1_UBOX, QPI_SRC_MAIN, 1315);
  list.Add(sbspId, QPI_RBOX_P2_SBOX0, target, cLocalPort);
  list.Add(sbspId, QPI_RBOX_P6_SBOX1, target, cLocalPort);
  list.Add(sbspId, QPI_RBOX_P7_BBOX1_UBOX, target, cLocalPort);

  // Only a new CPU gets a write, sending traffic for the SBSP's U-box out toward its parent; a new
  // IOH gets none.
  if (child.IsCpu()) {
    const u8 pLocalPort = child.Port();
    QPI_ASSERT(pLocalPort != QPI_RBOX_P7_BBOX1_UBOX, QPI_SRC_MAIN, 1375);
    list.Add(child.SocId(), QPI_RBOX_P7_BBOX1_UBOX, ubox, pLocalPort);
  }
  return list.count;
}

// Routes between a non-root CPU's U-box and the legacy IOH linked to the SBSP, through each
// ancestor. Each step adds a pair for the two directions; with the SBSP as parent the result is 2
// + 2 = 4 writes.
u8 ComputeLegacyBootRoutes(const SocketData& sd, u8 sbspId, u8 liohSocId, u8 destIndex,
                           RouteWrite (&writes)[QPI_BOOT_ROUTE_WRITES]) {
  const TopologyTree& tree = sd.systemTree;
  QPI_ASSERT(destIndex < QPI_TREE_NODES && destIndex != 0, QPI_SRC_MAIN, __LINE__);
  const Node dest = tree.node[destIndex];
  QPI_ASSERT(dest.SocType() == SOCKET_TYPE_CPU, QPI_SRC_MAIN, 1110);
  const u8 parentIndex = TreeParent(tree, destIndex);
  const Node parent = tree.node[parentIndex];
  QPI_ASSERT(parent.SocId() < MAX_CPU_SOCKETS, QPI_SRC_MAIN, 1114);

  u8 LiohPort = QPI_NO_PORT;
  // The first SBSP link whose peer is the legacy IOH; none at all is a fatal stop.
  for (u8 k = 0; k < QPI_CPU_LINKS && LiohPort == QPI_NO_PORT; k++)
    if (sd.cpu[sbspId & 3].link[k].LeadsTo(liohSocId, SOCKET_TYPE_IOH)) LiohPort = LinkIndexToRboxPort(k);
  if (LiohPort == QPI_NO_PORT) QPI_FAIL(QPI_SRC_LINKS, 2486);

  WriteList list{writes, 0};
  const u8 lioh = WireNodeId(liohSocId, IOH_AID);
  const u8 ubox = WireNodeId(dest.SocId(), CPU_AID_UBOX);

  // The walk starts from dest's own link to its parent, whose peer port is the parent's port
  // toward dest.
  const LinkWord toParent = sd.cpu[dest.SocId() & 3].link[RboxPortToLinkIndex(dest.Port())];
  if (!toParent.Valid()) QPI_FAIL(QPI_SRC_MAIN, 896);
  u8 cLocalPort = toParent.PeerPort();
  u8 at = parentIndex;
  for (u8 guard = 0; at != 0; guard++) {
    QPI_ASSERT(guard < QPI_TREE_NODES, QPI_SRC_MAIN, __LINE__);
    const Node x = tree.node[at];
    const u8 pLocalPort = x.Port();
    QPI_ASSERT(cLocalPort != pLocalPort, QPI_SRC_MAIN, 1190);
    list.Add(x.SocId(), pLocalPort, ubox, cLocalPort);
    list.Add(x.SocId(), cLocalPort, lioh, pLocalPort);
    cLocalPort = ParentSidePort(sd, x);
    at = TreeParent(tree, at);
  }
  QPI_ASSERT(cLocalPort != LiohPort, QPI_SRC_MAIN, 1145);
  // At the SBSP, dest-bound traffic from the legacy IOH's port goes down the tree, and IOH-bound
  // traffic from that direction goes out to the IOH.
  list.Add(sbspId, LiohPort, ubox, cLocalPort);
  list.Add(sbspId, cLocalPort, lioh, LiohPort);

  const u8 pLocalPort = dest.Port();
  QPI_ASSERT(pLocalPort != QPI_RBOX_P2_SBOX0, QPI_SRC_MAIN, 1168);
  QPI_ASSERT(pLocalPort != QPI_RBOX_P6_SBOX1, QPI_SRC_MAIN, 1169);
  // At dest, traffic from its two S-box ports for the legacy IOH leaves toward its parent.
  list.Add(dest.SocId(), QPI_RBOX_P2_SBOX0, lioh, pLocalPort);
  list.Add(dest.SocId(), QPI_RBOX_P6_SBOX1, lioh, pLocalPort);
  return list.count;
}

}  // namespace sillet
