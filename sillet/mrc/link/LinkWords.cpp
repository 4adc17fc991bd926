/*
 * Builds the two controller words of the link health test from plain inputs, with no register
 * access of its own.
 */
#include "LinkWords.h"

namespace sillet {

u32 HealthTest2CF4(bool westmereWithOption, u32 mc2CF0) {
  u32 value = 0xFA9;
  if (westmereWithOption)
    value |= 0x1000 | ((((mc2CF0 >> 21) & 0x7F) >> 1) << 13) | ((((mc2CF0 >> 5) & 0x7F) >> 1) << 20);
  return value;
}

u32 HealthTest2CB8(u8 stepping, u8 frequencyIndex, u8 ratioClass) {
  u32 value = stepping < 0x11 ? 0xFF000056 : 0xFF001016;
  if (stepping >= 0x12 && frequencyIndex == 0 && (ratioClass == 7 || ratioClass == 8)) value |= 0x80;
  return value;
}

}  // namespace sillet
