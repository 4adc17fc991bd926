// What every coherence operation reads on the SBSP itself: its processor
// model and the home agent mode its own B-box 0 holds.
#include "QpiRc/QpiUncoreCoherence.h"
#include "frame/HostParm.h"

namespace sillet {

u8 CoherenceCpuModel() {
  u32 regs[4];
  CpuidQuery(1, 0, regs);
  return CpuModelOf(regs[0]);
}

u8 LocalBboxModeCode() { return u8((LocalCsrRead32(BBOX_BLOCK[0] + BBOX_MODE) >> 5) & 7); }

bool LocalBboxBit25() { return (LocalCsrRead32(BBOX_BLOCK[0] + BBOX_MODE) >> 25) & 1; }

}  // namespace sillet
