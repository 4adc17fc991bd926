// Splits each target's pool of allocation entries among the enabled cache
// slices of each half of every present CPU: contiguous ranges, the first
// slices one entry larger while the pool does not divide, at most 12 each.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiCoherenceMath.h"
#include "QpiRc/QpiUncoreCoherence.h"

namespace sillet {

u32 ProgramSliceAllocations(u8 CpuMask, u32 MmcfgBase) {
  const u8 model = CoherenceCpuModel();
  const u8 code = LocalBboxModeCode();
  if (SlicePoolSize(model, code, 0, 0, 0) == 0) QPI_FAIL(QPI_SRC_LIB, 1761);
  const u8 width = SlicesPerHalf(model);
  for (u8 s = 0; s < 4; s++) {
    if (!((CpuMask >> s) & 1)) continue;
    const u16 LlcMap = LlcMapOf(CoherenceCsrRead(MmcfgBase, s, LLC_MAP_SOURCE), model);
    const u16 CoreMap = CoreMapOf(CoherenceCsrRead(MmcfgBase, s, CORE_MAP_SOURCE), model);
    QPI_ASSERT(LlcMap != 0, QPI_SRC_LIB, 1779);
    QPI_ASSERT(CoreMap != 0, QPI_SRC_LIB, 1782);
    for (u8 half = 0; half < 2; half++) {
      const u8 enabled = u8((LlcMap >> (half * width)) & ((1u << width) - 1));
      if (enabled == 0) continue;
      for (u8 t = 0; t < 8; t++) {
        u32 fields[5] = {};
        SliceAllocationFields(SlicePoolSize(model, code, s, half, t), enabled, width, fields);
        for (u8 k = 0; k < width; k++) {
          if (!((enabled >> k) & 1)) continue;
          const u16 reg = u16(SliceBlock(u8(half * width + k)) + SLICE_ALLOCATION + 4 * t);
          CoherenceCsrModify(MmcfgBase, s, reg, SLICE_ALLOCATION_FIELDS, fields[k]);
        }
      }
    }
  }
  return QPI_SUCCESS;
}

}  // namespace sillet
