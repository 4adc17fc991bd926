/*
 * Returns the smallest of the DIMMs' shares, or 0 for an empty list.
 */
#include "Thermal.h"

namespace sillet {

u16 CommonDimmBw(const u16* dimmBandwidths, u32 count) {
  if (count == 0) return 0;
  u16 common = dimmBandwidths[0];
  for (u32 i = 1; i < count; ++i) {
    if (dimmBandwidths[i] < common) common = dimmBandwidths[i];
  }
  return common;
}

}  // namespace sillet
