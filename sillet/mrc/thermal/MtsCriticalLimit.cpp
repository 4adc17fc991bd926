#include "ThrottleRegisters.h"
#include "Throttling.h"

namespace sillet {

u16 MtsCriticalLimit(u16 critical, u8 criticalMargin, u16 guard, u32 ambientHalfDegrees) {
  // A large margin would take the limit below zero and wrap the 16-bit
  // register to a huge value, and any limit below the air around the DIMM
  // can never be cleared again. The limit stops at the local ambient
  // (rounded up to the register's 1/4 degree step), which makes the sensor
  // report critical at once rather than never.
  const s32 ambient = static_cast<s32>(ambientHalfDegrees * 8 > kMtsLimitMax ? kMtsLimitMax : ambientHalfDegrees * 8);
  const s32 floor = (ambient + 3) & ~3;
  s32 limit = static_cast<s32>(critical) - (static_cast<s32>(criticalMargin) * 8 + guard);
  if (limit > 0) limit &= static_cast<s32>(kMtsLimitMask);
  if (limit < floor) limit = floor;
  if (limit > kMtsLimitMax) limit = kMtsLimitMax;
  return static_cast<u16>(limit);
}

}  // namespace sillet
