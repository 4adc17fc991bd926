// QuickPath library: port numbering, node ids, route entry encoding and the
// topology tree queries. Pure functions over SocketData; no register access.
#pragma once

#include "QpiRc/QpiTypes.h"

namespace sillet {

// ------------------------------------------------------ port numbering
// Link index 0-3 <-> router port 0, 1, 4, 5 <-> P-box 1, 0, 2, 3.
u8 LinkIndexToRboxPort(u8 link);
u8 RboxPortToLinkIndex(u8 port);
u8 RboxPortToPboxIndex(u8 port);
constexpr bool IsLinkPort(u8 port) { return port == 0 || port == 1 || port == 4 || port == 5; }

// Output router port `out` as a 3-bit code relative to input port `in`.
u8 OutputPortCode(u8 in, u8 out);
// The output port that `code` denotes for input port `in` (inverse of the above).
constexpr u8 OutputPortFromCode(u8 in, u8 code) {
  if (in < 4) return code < in ? code : u8(code + 1);
  if (code >= 3) return u8(code - 3);
  return u8(code + 4 >= in ? code + 5 : code + 4);
}

// Uncore offset of router port p's register block: +0x48 link state,
// +0x4C/+0x50/+0x58 peer, +0x84 route table.
constexpr u16 RouterPortBlock(u8 port) {
  return u16(0x8000 + 0x800 * ((port >> 2) & 1) + 0x200 * ((port >> 1) & 1) + 0x20 * (port & 1));
}
// Uncore offset of P-box b, function 0.
constexpr u16 PboxBlock(u8 pbox) { return u16(0xA000 + 0x800 * pbox); }

// The first bus that reaches IOH i while the boot decoders are in force:
// 64 buses per IOH position, with the legacy IOH and position 0 swapped so
// that the legacy IOH owns bus 0.
constexpr u8 IohBootBus(u8 ioh, u8 liohSocId) {
  const u8 position = ioh == liohSocId ? 0 : (ioh == 0 ? liohSocId : ioh);
  return u8(64 * (position & 3));
}

// ------------------------------------------------------------- node ids
// Route node id of a socket (the route table index of its main agent).
constexpr u8 CpuNodeId(u8 socId) { return u8(2 * socId + 1); }
constexpr u8 IohNodeId(u8 socId) { return u8(2 * socId); }
constexpr u8 NodeIdOf(Node n) { return n.IsCpu() ? CpuNodeId(n.SocId()) : IohNodeId(n.SocId()); }
// Route node id for socket ids 4-7 (never used: such ids are rejected).
constexpr u8 WideNodeId(u8 socId, u8 socType) {
  return u8((socId & 3) * 4 + (socType == SOCKET_TYPE_CPU ? 10 : 8));
}
// 5-bit wire node id of an agent.
constexpr u8 WireNodeId(u8 socId, u8 agentId) { return u8(((socId << 2) | (agentId & AID_MASK)) & NID_MASK); }
constexpr u8 NID_TO_SOCID(u8 nid) { return u8(nid >> 2); }
// Route table index of a wire node id (0-23).
constexpr u8 RouteTableIndex(u8 nid) { return nid < 16 ? u8(nid >> 1) : u8((nid & 0xF) + 8); }
// Wire node id that ProgramRouteTables passes for table index n.
constexpr u8 NodeIdOfRouteIndex(u8 index) { return index < 8 ? u8(index * 2) : u8((index - 8) | 0x10); }

// ---------------------------------------------------- route entry values
// RouteEntry for traffic entering on `in` and leaving on `out`.
u32 MakeRouteEntry(u8 in, u8 out, bool destIsCpu);
constexpr u8 RouteEntryCode(u32 entry) { return u8(entry & ROUTE_CODE_MASK); }
// Adds output `out` to a second-table (broadcast) entry of input `in`.
u32 AddBroadcastOutput(u32 entry, u8 in, u8 out);

constexpr u32 Parity(u32 v) { return u32(__builtin_popcount(v) & 1); }
// Data bits 23-0 of a unicast write. `emptyIsRemote`: an empty entry whose
// destination is an IOH or an agent of another socket (written as invalid).
constexpr u32 UnicastEntryData(u32 entry, bool emptyIsRemote) {
  constexpr u32 used = 0x7u | (1u << 4) | (0x7u << 6) | (1u << 10) | ROUTE_MASK_BITS;
  if ((entry & used) == 0) return emptyIsRemote ? 0x200820u : 0u;
  u32 data = entry & ~ROUTE_MASK_BITS & 0xFFFFFFu;
  data &= ~((1u << 5) | (1u << 11));
  data |= Parity(data & 0x17u) << 5;
  data |= Parity(data & 0x5C0u) << 11;
  return data;
}
// Data bits 23-0 of a broadcast write.
constexpr u32 BroadcastEntryData(u32 entry) {
  if (entry == BCAST_IN_USE) return 0;
  u32 mask = entry & ROUTE_MASK_BITS;
  if (mask == 0) return 0x200000u;
  return mask | (Parity(mask) << 21);
}
// RouteTableRegister value: write command, entry index, data.
constexpr u32 RouteTableRegisterValue(u8 index, u32 data) {
  return (1u << 31) | (u32(index & 0x3F) << 24) | (data & 0xFFFFFFu);
}

// ---------------------------------------------------------- tree queries
// Index of the node with this socket (and hop/port), or QPI_NO_PORT.
u8 FindTreeNode(const TopologyTree& tree, u8 socId, u8 socType);
u8 FindTreeNode(const TopologyTree& tree, u8 socId, u8 socType, u8 hop, u8 port);
// Distance of a socket from the tree root, 0xFF when absent.
u8 TreeHopCount(const TopologyTree& tree, u8 socId, u8 socType);
u8 TreeChildCount(const TopologyTree& tree, u8 index);
// Index of the parent of a non-root node (a missing parent is fatal).
u8 TreeParent(const TopologyTree& tree, u8 index);
// Appends a node at the first free entry; 0, or -1 when the tree is full.
s32 AppendTreeNode(TopologyTree& tree, Node node);

// Ports of CPU `cpu` whose valid links lead to (socId, socType), lowest link
// first; returns how many (0, 1 or 2; a third link is fatal). With one link
// `second` equals `first`.
u8 PortsToward(const SocketData& sd, u8 cpu, u8 socId, u8 socType, u8& first, u8& second);
// Whether CPUs a and b share two valid links; the ports are a's.
bool CpusShareTwoLinks(const SocketData& sd, u8 a, u8 b, u8& port1, u8& port2);
// Router port of CPU node `parent` toward its tree child `child` (the
// routable link whose far end is the child's Port), QPI_NO_PORT when none.
u8 ParentPortTowardChild(const SocketData& sd, Node parent, Node child);

// Every present CPU's tree holds every present CPU and IOH exactly once and
// nothing else (fatal otherwise).
void CheckTopologyComplete(const SocketData& sd);

// IOH route word field for socket `socId`.
u32 SetIohRouteToIoh(u32 word, u8 socId, u8 port);
u32 SetIohRouteToCpu(u32 word, u8 socId, u8 port);
constexpr u8 IohRouteToIoh(u32 word, u8 socId) { return u8((word >> (4 * socId)) & 1); }
constexpr u8 IohRouteToCpu(u32 word, u8 socId) { return u8((word >> (4 * socId + 1)) & 1); }

}  // namespace sillet
