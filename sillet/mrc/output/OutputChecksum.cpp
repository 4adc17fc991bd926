// The checksum byte of the two output structures.
#include "Output.h"

namespace sillet {

u8 OutputChecksum(const u8* bytes, u32 length, u32 checksumOffset) {
  u32 sum = 0;
  for (u32 i = 0; i < length; ++i)
    if (i != checksumOffset) sum += bytes[i];
  return static_cast<u8>(0u - sum);
}

}  // namespace sillet
