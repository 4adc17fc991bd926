/*
 * Runs SpdCrcStep over each byte from an initial 0; count 0 gives 0.
 */
#include "SpdCrc.h"

namespace sillet {

u16 SpdCrc16(const u8* bytes, u32 count) {
  u16 crc = 0;
  for (u32 i = 0; i < count; ++i) crc = SpdCrcStep(crc, bytes[i]);
  return crc;
}

}  // namespace sillet
