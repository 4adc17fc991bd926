// Write levelling arithmetic: the signed clock delay, the starting guess,
// and how a second rank's result joins the first's when both share the
// lane fields. Plain arithmetic.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

// A clock-delay field is a 7-bit two's complement value.
constexpr s32 SignedClockDelay(u32 raw) {
  const s32 v = static_cast<s32>(raw & 0x7F);
  return v >= 0x40 ? v - 128 : v;
}
// Starting value of the write levelling search: one clock (128) further
// at DDR3-800, 0x94 at the faster frequencies.
constexpr s32 WriteLevelGuess(s32 clockDelay, u8 frequencyIndex) {
  return clockDelay + ((frequencyIndex == 1 || frequencyIndex == 2) ? 0x94 : 0x80);
}
// A result may land a whole clock (128) away from the previous rank's;
// bring it into the same clock.
constexpr s32 UnwrapWriteLevel(s32 oldValue, s32 newValue) {
  if (newValue > oldValue + 64) return newValue - 128;
  if (newValue < oldValue - 64) return newValue + 128;
  return newValue;
}
constexpr s32 AverageShared(s32 oldValue, s32 newValue) { return (oldValue + newValue) / 2; }

static_assert(UnwrapWriteLevel(120, 10) == 138 && AverageShared(120, 138) == 129);

}  // namespace sillet
