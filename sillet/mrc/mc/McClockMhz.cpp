#include "../timing/Timing.h"
#include "McInternal.h"

namespace sillet {

u32 MemoryClockMhz(const Host& host) { return static_cast<u32>(MemoryClock(host) / 1000000); }

bool X8OnSmiChannel0(const Host& host) {
  // Width mask: bit 4 x8 seen, bit 5 both widths seen.
  for (u32 d = 0; d < kDdrChannels; ++d)
    if (host.Smi[0].Ddr[d].WidthMask & ((1u << 4) | (1u << 5))) return true;
  return false;
}

}  // namespace sillet
