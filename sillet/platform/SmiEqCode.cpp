// The SMI equalisation code table: each non-zero index names a pair
// (a, 127 - a), written to the buffer as 0x30000000 | a << 7 | (127 - a)
// and to the processor as a << 8 | (127 - a).
#include "ElectricalHooks.h"

namespace sillet {

namespace {
constexpr u8 kSmiEqPairs[17] = {0x47, 0x48, 0x4A, 0x4B, 0x4D, 0x4E, 0x4F, 0x50, 0x51,
                                0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59};
}  // namespace

bool SmiEqCode(u8 index, u32* bufferValue, u32* processorValue) {
  if (index > sizeof(kSmiEqPairs)) {
    *bufferValue = 0xFFFFFFFF;
    *processorValue = 0;
    return false;
  }
  if (index == 0) {
    *bufferValue = 0x3000003F;
    *processorValue = 0x3F;
    return true;
  }
  const u32 a = kSmiEqPairs[index - 1];
  *bufferValue = 0x30000000 | (a << 7) | (127 - a);
  *processorValue = (a << 8) | (127 - a);
  return true;
}

}  // namespace sillet
