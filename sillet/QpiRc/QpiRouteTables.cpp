// Route entries into the router and IOH route registers.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiRouting.h"
#include "frame/Registers.h"

namespace sillet {

namespace {

constexpr u32 kIohRouteControl = 0x40;   // device 16 function 1: 0, then 1 to commit
constexpr u32 kIohRouteWord = 0x44;
constexpr u32 kBootRouteBit = 1u << 8;

// Writes one route-table word of `socket` at the router port block of `port` plus
// ROUTE_TABLE_REGISTER, with the table index and the entry data combined by
// RouteTableRegisterValue.
void WriteRouteTableRegister(u8 socket, u8 port, u8 index, u32 data) {
  CsrWrite32(socket, 0, 0, u16(RouterPortBlock(port) + ROUTE_TABLE_REGISTER), RouteTableRegisterValue(index, data));
}

}  // namespace

// Asserts the socket, the input port and that Dnid has no bits outside NID_MASK, then writes the
// entry at the index RouteTableIndex derives from Dnid.
void ProgramRouteEntry(u8 SocId, u8 InPort, u8 Dnid, u32 entry, bool applyEmptyRule) {
  QPI_ASSERT(SocId < MAX_CPU_SOCKETS, QPI_SRC_LIB, 664);
  QPI_ASSERT(InPort < QPI_RBOX_PORTS, QPI_SRC_LIB, 665);
  QPI_ASSERT((Dnid & (~NID_MASK)) == 0, QPI_SRC_LIB, 666);
  // A node id of this socket with the IOH agent id still counts as foreign here, so the empty rule
  // stays in force for it.
  const bool ownAgent = NID_TO_SOCID(Dnid) == SocId && (Dnid & AID_MASK) != IOH_AID;
  WriteRouteTableRegister(SocId, InPort, RouteTableIndex(Dnid),
                          UnicastEntryData(entry, applyEmptyRule && !ownAgent));
}

void ProgramBroadcastEntry(u8 SocId, u8 InPort, u8 Dnid, u32 entry, bool applyEmptyRule) {
  QPI_ASSERT(SocId < MAX_CPU_SOCKETS, QPI_SRC_LIB, 763);
  QPI_ASSERT(InPort < QPI_RBOX_PORTS, QPI_SRC_LIB, 764);
  // Only home-agent style ids pass: the IOH and U-box agent ids are rejected, as are bits outside
  // NID_MASK.
  QPI_ASSERT(((Dnid & (~NID_MASK)) == 0) && ((Dnid & AID_MASK) != IOH_AID) && ((Dnid & AID_MASK) != CPU_AID_UBOX),
             QPI_SRC_LIB, 767);
  // Without the empty rule an empty entry is written as plain 0; with it, even entry 0 goes
  // through BroadcastEntryData.
  const u32 data = (entry == 0 && !applyEmptyRule) ? 0u : BroadcastEntryData(entry);
  // Broadcast entries sit at the node id with bit 5 set.
  WriteRouteTableRegister(SocId, InPort, u8(Dnid | 0x20), data);
}

// Every boot route is stored as a CPU-destination entry with the empty rule on.
void WriteRoutes(const RouteWrite* writes, u8 count) {
  for (u8 w = 0; w < count; w++) {
    const RouteWrite& rw = writes[w];
    ProgramRouteEntry(rw.socket, rw.inPort, rw.nodeId, MakeRouteEntry(rw.inPort, rw.outPort, true), true);
  }
}

void ProgramRouteTables(const SocketData& sd, u8 sbspId, const u8 (&iohBus)[MAX_IOH_SOCKETS],
                        QpiCheckpointHook checkpoint) {
  // Nodes are taken in the order of the SBSP tree's array, so the SBSP itself, at index 0, is
  // programmed first.
  const TopologyTree& tree = sd.cpuTree[sbspId & 3];
  const u8 sbspIndex = CpuNodeId(sbspId);
  for (u8 t = 0; t < QPI_TREE_NODES; t++) {
    const Node node = tree.node[t];
    if (!node.Valid()) continue;
    const u8 s = node.SocId() & 3;
    if (checkpoint) checkpoint(u8(1u << s), node.SocType(), QPI_KEEP, 0xA8, QPI_KEEP);
    if (node.IsIoh()) {
      const u8 bus = iohBus[s];
      // The route word is written while the control register holds 0 and takes effect on the
      // following write of 1.
      PciCfgWrite32(PciAddress(bus, 16, 1, kIohRouteControl), 0);
      PciCfgWrite32(PciAddress(bus, 16, 1, kIohRouteWord), sd.ioh[s].routeWord);
      PciCfgWrite32(PciAddress(bus, 16, 1, kIohRouteControl), 1);
      continue;
    }
    const CpuRecord& cpu = sd.cpu[s];
    // The SBSP's own return path first, so that this socket keeps answering
    // while the rest of its tables change.
    ProgramRouteEntry(s, QPI_RBOX_P7_BBOX1_UBOX, NodeIdOfRouteIndex(sbspIndex),
                      cpu.route[QPI_RBOX_P7_BBOX1_UBOX][sbspIndex], true);
    // Bit 8 is cleared only after the SBSP's return entry is in place and before any other entry
    // of this socket changes.
    CsrWrite32(s, 0, 0, UNCORE_BOOT_ROUTE_REGISTER,
               CsrRead32(s, 0, 0, UNCORE_BOOT_ROUTE_REGISTER) & ~kBootRouteBit);
    // The SBSP's return entry on the U-box port was written above, so it is skipped here.
    for (u8 f = 0; f < QPI_RBOX_PORTS; f++)
      for (u8 n = 0; n < QPI_ROUTE_DESTS; n++)
        if (!(f == QPI_RBOX_P7_BBOX1_UBOX && n == sbspIndex))
          ProgramRouteEntry(s, f, NodeIdOfRouteIndex(n), cpu.route[f][n], true);
    for (u8 f = 0; f < QPI_RBOX_PORTS; f++)
      for (u8 k = 0; k < QPI_BCAST_DESTS; k++)
        ProgramBroadcastEntry(s, f, WireNodeId(k, CPU_AID_BBOX0), cpu.broadcast[f][k], true);
  }
}

}  // namespace sillet
