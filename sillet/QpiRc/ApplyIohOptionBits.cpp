// Model 15: the three IOH-related processor options (debug mask bits
// 30-28) from the IOH option register, applied on every present CPU by
// processor step -4.
#include "QpiRc/QpiCoherenceMath.h"
#include "QpiRc/QpiUncoreCoherence.h"
#include "frame/HostParm.h"
#include "frame/ModuleEntry.h"

namespace sillet {

u32 ApplyIohOptionBits(u8 CpuMask, u8 IohMask, u8 Bbox0Mask, u8 Bbox1Mask, u32 MmcfgBase, u8 Hemisphere) {
  if (CoherenceCpuModel() != WSM_EX_MODEL) return QPI_SUCCESS;
  const PhysAddr option = IohOptionAddress(MmcfgBase);
  const u32 value = MemRead32(option);
  const u32 a = CountBits(IohMask & 0xF) <= 2 ? (value & 1) : 0;
  u32 b = (value >> 1) & 1, c = (value >> 2) & 1;
  const bool clearAB = a == 1 && (b == 1 || c == 1);
  const bool clearB = b == 1 && ((Bbox0Mask | Bbox1Mask) != 0 || Hemisphere == 0);
  if (clearAB || clearB) {
    b = c = 0;
    MemWrite32(option, MemRead32(option) & ~6u);
  }
  for (u8 s = 0; s < 4; s++) {
    if (!((CpuMask >> s) & 1)) continue;
    CoherenceCsrModify(MmcfgBase, s, DebugMaskRegister, DEBUG_MASK_IOH_OPTIONS, (a << 30) | (c << 29) | (b << 28));
  }
  ApplyProcessorStep4();
  CommandParkedProcessorStep(CpuMask, MmcfgBase, PARK_CMD_STEP4, 2070);
  return QPI_SUCCESS;
}

}  // namespace sillet
