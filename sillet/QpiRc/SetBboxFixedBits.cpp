// Fixed settings of both home agents of every present CPU.
#include "QpiRc/QpiUncoreCoherence.h"

namespace sillet {

u32 SetBboxFixedBits(u8 CpuMask, u32 MmcfgBase) {
  for (u8 s = 0; s < 4; s++) {
    if (!((CpuMask >> s) & 1)) continue;
    for (u8 box = 0; box < 2; box++) {
      const u16 fixed = BBOX_BLOCK[box] + BBOX_FIXED;
      CoherenceCsrWrite(MmcfgBase, s, fixed, (CoherenceCsrRead(MmcfgBase, s, fixed) & 0xFF7FF832u) | 0x00080032u);
      const u16 mode = BBOX_BLOCK[box] + BBOX_MODE;
      CoherenceCsrWrite(MmcfgBase, s, mode, CoherenceCsrRead(MmcfgBase, s, mode) | 0x01000300u);
    }
  }
  return QPI_SUCCESS;
}

}  // namespace sillet
