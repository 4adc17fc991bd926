// Fixed settings of both home agents of every present CPU.
#include "QpiRc/QpiUncoreCoherence.h"

namespace sillet {

u32 SetBboxFixedBits(u8 CpuMask, u32 MmcfgBase) {
  for (u8 s = 0; s < 4; s++) {
    if (!((CpuMask >> s) & 1)) continue;
    for (u8 box = 0; box < 2; box++) {
      const u16 fixed = BBOX_BLOCK[box] + BBOX_FIXED;
      CoherenceCsrModify(MmcfgBase, s, fixed, 0x008807FFu, 0x00080032u);
      const u16 mode = BBOX_BLOCK[box] + BBOX_MODE;
      CoherenceCsrModify(MmcfgBase, s, mode, 0x01000300u, 0x01000300u);
    }
  }
  return QPI_SUCCESS;
}

}  // namespace sillet
