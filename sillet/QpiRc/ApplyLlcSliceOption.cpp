// The cache slice option (debug mask bit 8) from the number of enabled
// slices and the home agent mode, applied on every present CPU by
// processor step -3.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiCoherenceMath.h"
#include "QpiRc/QpiUncoreCoherence.h"
#include "frame/ModuleEntry.h"

namespace sillet {

u32 ApplyLlcSliceOption(u8 CpuMask, u32 MmcfgBase) {
  const u8 model = CoherenceCpuModel();
  const u8 code = LocalBboxModeCode();
  for (u8 s = 0; s < 4; s++) {
    if (!((CpuMask >> s) & 1)) continue;
    const u16 LlcMap = LlcMapOf(CoherenceCsrRead(MmcfgBase, s, LLC_MAP_SOURCE), model);
    QPI_ASSERT(LlcMap != 0, QPI_SRC_LIB, 1362);
    const u8 e = u8(3 * CountBits(LlcMap));
    if (e != 30 && e != 24 && e != 18 && e != 12) QPI_FAIL(QPI_SRC_LIB, 1371);
    const u8 f = LlcSliceOptionBit(model, code, e);
    if (f == kNoSliceOption) QPI_FAIL(QPI_SRC_LIB, 1418);
    CoherenceCsrModify(MmcfgBase, s, DebugMaskRegister, DEBUG_MASK_SLICE_OPTION, u32(f) << 8);
  }
  ApplyProcessorStep3();
  CommandParkedProcessorStep(CpuMask, MmcfgBase, PARK_CMD_STEP3, 1505);
  return QPI_SUCCESS;
}

}  // namespace sillet
