// What each DIMM mapper of a node holds, from the node's rows.
#include "Interleave.h"

namespace sillet {

namespace {
inline constexpr u8 kSpareModeDimm = 1;
}

// Failed rows, and the spare row under DIMM sparing, contribute no size.
u16 RowMappedSize(const DimmRowMap& row, u8 spareMode) {
  if (row.Failed != 0) return 0;
  if (spareMode == kSpareModeDimm && row.Spare != 0) return 0;
  return row.SizeGb;
}

void ComputeNodeMapSizes(NodeMemory& node, u8 spareMode) {
  for (u32 m = 0; m < node.MapCount && m < kMaxMappers; ++m) node.MapSize[m] = 0;
  for (u32 r = 0; r < kNodeDimmRows; ++r) {
    const DimmRowMap& row = node.Row[r];
    // Rows are taken as packed: the first invalid row ends the scan.
    if (row.Valid == 0) break;
    if (row.Mapper >= kMaxMappers) continue;
    if (row.Failed != 0) continue;
    node.MapSize[row.Mapper] = static_cast<u16>(node.MapSize[row.Mapper] + RowMappedSize(row, spareMode));
    // MapFree holds the mapper's size in quarter-GB units, so 3 GB gives 12.
    node.MapFree[row.Mapper] = static_cast<u16>(node.MapSize[row.Mapper] * 4);
  }
}

}  // namespace sillet
