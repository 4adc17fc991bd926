// QuickPath library: port numbering, route entry encoding, tree queries and
// the completeness check.
#include "QpiRc/QpiLib.h"

#include "QpiRc/QpiAssert.h"

namespace sillet {

namespace {
// Maps link index to router port. PortsToward and ParentPortTowardChild also read it directly.
constexpr u8 kLinkPort[QPI_CPU_LINKS] = {0, 1, 4, 5};
}  // namespace

u8 LinkIndexToRboxPort(u8 link) {
  // A link index at or beyond QPI_CPU_LINKS is fatal.
  if (link >= QPI_CPU_LINKS) QPI_FAIL(QPI_SRC_LIB, 3318);
  return kLinkPort[link];
}

u8 RboxPortToLinkIndex(u8 port) {
  switch (port) {
    case 0: return 0;
    case 1: return 1;
    case 4: return 2;
    case 5: return 3;
    default: QPI_FAIL(QPI_SRC_LIB, 3366);
  }
}

// Ports 0 and 1 map to P-boxes 1 and 0, and ports 4 and 5 map to 2 and 3.
u8 RboxPortToPboxIndex(u8 port) {
  switch (port) {
    case 0: return 1;
    case 1: return 0;
    case 4: return 2;
    case 5: return 3;
    default: QPI_FAIL(QPI_SRC_LIB, 3462);
  }
}

// Counts output ports while skipping the input port. For example: input 1, output 4 gives 3; input
// 4, output 0 gives 3; input 4, output 5 gives 0. OutputPortFromCode(4, 0) returns 5, which undoes
// the last case.
u8 OutputPortCode(u8 InPort, u8 OutPort) {
  QPI_ASSERT(OutPort != InPort, QPI_SRC_LIB, __LINE__);
  if (InPort < 4) return OutPort > InPort ? u8(OutPort - 1) : OutPort;
  if (OutPort < 4) return u8(OutPort + 3);
  return u8(OutPort - 4 - (OutPort > InPort ? 1 : 0));
}

// The code appears twice (low bits and at ROUTE_CODE_COPY_SHIFT), plus the CPU-destination flag
// and a single mask bit at ROUTE_MASK_SHIFT + code. For example, input 0 to output 1 gives code 0.
u32 MakeRouteEntry(u8 in, u8 out, bool destIsCpu) {
  const u32 code = OutputPortCode(in, out);
  return code | (code << ROUTE_CODE_COPY_SHIFT) | (destIsCpu ? ROUTE_DEST_CPU : 0u) |
         (1u << (ROUTE_MASK_SHIFT + code));
}

// An entry equal to BCAST_IN_USE counts as empty and is replaced by the one bit. Adding an output
// that is already present leaves the entry unchanged.
u32 AddBroadcastOutput(u32 entry, u8 in, u8 out) {
  const u32 bit = 1u << (ROUTE_MASK_SHIFT + OutputPortCode(in, out));
  return entry == BCAST_IN_USE ? bit : (entry | bit);
}

u8 FindTreeNode(const TopologyTree& tree, u8 socId, u8 socType) {
  for (u8 i = 0; i < QPI_TREE_NODES; i++) {
    const Node n = tree.node[i];
    if (n.Valid() && n.SocId() == socId && n.SocType() == socType) return i;
  }
  return QPI_NO_PORT;
}

u8 FindTreeNode(const TopologyTree& tree, u8 socId, u8 socType, u8 hop, u8 port) {
  for (u8 i = 0; i < QPI_TREE_NODES; i++) {
    const Node n = tree.node[i];
    if (n.Valid() && n.SocId() == socId && n.SocType() == socType && n.Hop() == hop &&
        n.Port() == port)
      return i;
  }
  return QPI_NO_PORT;
}

// Returns the hop count of the first matching node.
u8 TreeHopCount(const TopologyTree& tree, u8 socId, u8 socType) {
  const u8 i = FindTreeNode(tree, socId, socType);
  return i == QPI_NO_PORT ? u8(0xFF) : tree.node[i].Hop();
}

// Counts valid nodes whose parent index is `index`, leaving the node itself out, so a root that
// names itself as parent does not count as its own child.
u8 TreeChildCount(const TopologyTree& tree, u8 index) {
  u8 count = 0;
  for (u8 i = 0; i < QPI_TREE_NODES; i++) {
    const Node n = tree.node[i];
    if (n.Valid() && i != index && n.ParentIndex() == index) count++;
  }
  return count;
}

// An out-of-range index is looked up as QPI_ROOT_PARENT. A parent index outside the tree, or a
// parent slot that is not valid, is fatal.
u8 TreeParent(const TopologyTree& tree, u8 index) {
  const u8 parent = index < QPI_TREE_NODES ? tree.node[index].ParentIndex() : QPI_ROOT_PARENT;
  if (parent >= QPI_TREE_NODES || !tree.node[parent].Valid()) QPI_FAIL(QPI_SRC_LIB, 3270);
  return parent;
}

// Takes the first invalid slot and does not check whether the node is already in the tree.
s32 AppendTreeNode(TopologyTree& tree, Node node) {
  for (u8 i = 0; i < QPI_TREE_NODES; i++) {
    if (!tree.node[i].Valid()) {
      tree.node[i] = node;
      return 0;
    }
  }
  return -1;
}

// Fills `first`, then `second`, in link order. With no link, both stay QPI_NO_PORT and 0 is
// returned.
u8 PortsToward(const SocketData& sd, u8 cpu, u8 socId, u8 socType, u8& first, u8& second) {
  u8 count = 0;
  first = second = QPI_NO_PORT;
  for (u8 k = 0; k < QPI_CPU_LINKS; k++) {
    if (!sd.cpu[cpu].link[k].LeadsTo(socId, socType)) continue;
    if (count == 2) QPI_FAIL(QPI_SRC_LIB, 3104);
    (count == 0 ? first : second) = kLinkPort[k];
    count++;
  }
  if (count == 1) second = first;
  return count;
}

bool CpusShareTwoLinks(const SocketData& sd, u8 a, u8 b, u8& port1, u8& port2) {
  return PortsToward(sd, a, b, SOCKET_TYPE_CPU, port1, port2) == 2;
}

// Only CPU parents are handled, and the socket index is taken modulo 4. Matching the peer port
// against the child's Port picks the right link when two links lead to the same child.
u8 ParentPortTowardChild(const SocketData& sd, Node parent, Node child) {
  if (!parent.IsCpu()) return QPI_NO_PORT;
  const CpuRecord& rec = sd.cpu[parent.SocId() & 3];
  for (u8 k = 0; k < QPI_CPU_LINKS; k++) {
    const LinkWord lw = rec.link[k];
    if (lw.Routable() && lw.LeadsTo(child.SocId(), child.SocType()) && lw.PeerPort() == child.Port())
      return kLinkPort[k];
  }
  return QPI_NO_PORT;
}

// Checks each present CPU's tree in turn. Any node naming an absent socket or an out-of-range id
// fails the check, and each present CPU and IOH must then be counted exactly once.
void CheckTopologyComplete(const SocketData& sd) {
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!sd.cpu[s].node.Valid()) continue;
    const TopologyTree& tree = sd.cpuTree[s];
    u8 seenCpu[MAX_CPU_SOCKETS] = {};
    u8 seenIoh[MAX_IOH_SOCKETS] = {};
    bool ok = true;
    for (u8 i = 0; i < QPI_TREE_NODES; i++) {
      const Node n = tree.node[i];
      if (!n.Valid()) continue;
      const u8 id = n.SocId();
      if (n.IsCpu() && id < MAX_CPU_SOCKETS && sd.cpu[id].node.Valid()) {
        seenCpu[id]++;
      } else if (n.IsIoh() && id < MAX_IOH_SOCKETS && sd.ioh[id].node.Valid()) {
        seenIoh[id]++;
      } else {
        ok = false;   // an absent socket
      }
    }
    for (u8 k = 0; k < 4; k++) {
      if (seenCpu[k] != (sd.cpu[k].node.Valid() ? 1 : 0)) ok = false;
      if (seenIoh[k] != (sd.ioh[k].node.Valid() ? 1 : 0)) ok = false;
    }
    if (!ok) QPI_FAIL(QPI_SRC_LIB, 3586);
  }
}

// Each socket (socId & 7) owns a 4-bit field, and bit 0 of that field holds port & 1. For example,
// socket 2 with port 1 sets bit 8.
u32 SetIohRouteToIoh(u32 word, u8 socId, u8 port) {
  const u32 shift = 4u * (socId & 7);
  return (word & ~(1u << shift)) | (u32(port & 1) << shift);
}

// Bits 3-1 of the socket's field are all set for an odd port and all cleared for an even one. For
// example, socket 1 with port 1 sets bits 7-5.
u32 SetIohRouteToCpu(u32 word, u8 socId, u8 port) {
  const u32 shift = 4u * (socId & 7) + 1;
  return (word & ~(7u << shift)) | ((port & 1) ? (7u << shift) : 0u);
}

}  // namespace sillet
