// Rank and DIMM sparing: the spare of every node that asks for one, taken
// out of the system's usable memory, and the sparing map the DIMM mapper
// step withholds the spares by.
#include "../../frame/Print.h"
#include "MemoryInstall.h"
#include "Sparing.h"

namespace sillet {

namespace {

void SetField(u32& map, u32 node, u8 value) {
  map = (map & ~(0xFu << (4 * node))) | (static_cast<u32>(value & 0xF) << (4 * node));
}

}  // namespace

u32 ConfigureSparing(SystemMemory& map, MemSetup& setup) {
  u32 sparing = kNoSparingMap;
  for (u32 n = 0; n < MAX_MEMORY_NODES; ++n) {
    NodeMemory& node = map.Node[n];
    NodeRasSetup& request = setup.Node[n];
    if (node.NodeId == 0 || request.SpareMode == 0) continue;
    const u8 mode = request.SpareMode;
    u8 dimm = request.SpareDimm;
    u8 code = static_cast<u8>(request.SpareRank + dimm * 4);
    if (dimm == kNoSpareRequest && code == kNoSpareRequest) {
      TraceMessage(kTraceMapWarning, "MRC - Node%x's Neither SpareRank or SpareDimm Selected, No Sparing enabled!\n",
                   node.NodeId);
      request.SpareMode = 0;
      continue;
    }
    // The row's size before the reservation shrinks it.
    const u8 rowBefore = ChooseSpareRow(node, dimm, code, mode).Dimm;
    const SpareReservation reserved =
        rowBefore < kNodeDimmRows ? SpareReservationOf(node.Row[rowBefore], mode) : SpareReservation{};
    if (SelectSpareRow(node, dimm, code, mode) != 0) {
      request.SpareDimm = kNoSpareRequest;
      request.SpareRank = kNoSpareRequest;
      request.SpareMode = 0;
      continue;
    }
    map.SpareReserved = static_cast<u16>(map.SpareReserved + reserved.SpareGb);
    const u16 taken = static_cast<u16>(reserved.SpareGb + reserved.UnusableGb);
    map.UsableMemory = static_cast<u16>(map.UsableMemory > taken ? map.UsableMemory - taken : 0);
    if (mode == kSpareDimm) {
      SetField(sparing, n, dimm);
      TraceMessage(kTraceMap, "MRC - Node%x's spare DIMM = %d. Spare DIMM size = %d GB\n", node.NodeId, dimm,
                   reserved.SpareGb);
      TraceMessage(kTraceMap, "MRC - System memory size reserved for spared DIMM(s) = %d GB\n", map.SpareReserved);
    } else {
      // A field of 0xF is row 3 rank 3 here: the mapper step goes by the
      // node's spare mode, never by the field's value.
      SetField(sparing, n, code);
      if (reserved.UnusableGb != 0) {
        TraceMessage(kTraceMap,
                     "MRC - Node%x's spare DIMM = %d. Spare Rank size = %d GB. Adjacent Rank of size %d GB is unused\n",
                     node.NodeId, dimm, reserved.SpareGb, reserved.UnusableGb);
        TraceMessage(kTraceMap,
                     "MRC - System memory size reserved for spared DIMM(s) = %d GB. System memory size not usable = "
                     "%d GB\n",
                     map.SpareReserved, map.TotalMemory - map.UsableMemory - map.SpareReserved);
      } else {
        TraceMessage(kTraceMap, "MRC - Node%x's spare DIMM = %d. Spare Rank size = %d GB\n", node.NodeId, dimm,
                     reserved.SpareGb);
        TraceMessage(kTraceMap, "MRC - System memory size reserved for spared DIMM(s) = %d GB\n", map.SpareReserved);
      }
    }
    TraceMessage(kTraceMap, "MRC - System usable memory size = %d GB\n", map.UsableMemory);
  }
  if (sparing != 0) TraceMessage(kTraceMap, "MRC - System DIMM Sparing Map = %08x\n", sparing);
  return sparing;
}

}  // namespace sillet
