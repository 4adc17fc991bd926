/*
 * Returns a cached SPD byte, or 0 when a channel, slot or byte index is out of range.
 */
#include "Spd.h"

namespace sillet {

u8 GetSpdByte(const Host& host, u8 smiChannel, u8 ddrChannel, u8 slot, u32 byteNumber) {
  if (smiChannel >= kSmiChannels || ddrChannel >= kDdrChannels || slot >= kDimmSlots ||
      byteNumber >= kSpdCacheBytes) {
    return 0;
  }
  return host.Spd[smiChannel][ddrChannel][slot][byteNumber];
}

}  // namespace sillet
