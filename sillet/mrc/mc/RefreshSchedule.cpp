/*
 * Pure functions that turn slot data into refresh rank bits, a control byte and a period;
 * RefreshPeriodFor takes its multiplier from RefreshControl, so both see the same rank count.
 */
#include "RefreshSchedule.h"

namespace sillet {

namespace {

constexpr u32 kMaxPeriod = 254;
constexpr u8 kMaxUnitLog2 = 15;  // the field's width

}  // namespace

RankRefreshBits RankRefreshSchedule(const RefreshSlot (&slots)[2][2]) {
  RankRefreshBits out{0, 0};
  // Offsets of ranks 0 to 3 from bit d + 2s.
  constexpr u8 kRankOffset[4] = {0, 8, 4, 12};
  for (u32 d = 0; d < 2; ++d) {
    for (u32 s = 0; s < 2; ++s) {
      const RefreshSlot& slot = slots[d][s];
      if (!slot.inUse) continue;
      const u32 e = d + 2 * s;
      // A count of 3 is treated as 2 and 0 as 1; rank 0 is counted even when its record is
      // disabled.
      const u32 ranks = slot.rankCount >= 4 ? 4 : (slot.rankCount >= 2 ? 2 : 1);
      for (u32 r = 0; r < ranks; ++r) {
        if (r != 0 && !slot.rankEnabled[r]) continue;
        out.bits = static_cast<u16>(out.bits | (1u << (kRankOffset[r] + e)));
        ++out.ranks;
      }
    }
  }
  return out;
}

u8 RefreshControl(u8 ranks) {
  u8 value = 1;
  if (ranks > 8) value |= 1u << 1;
  if (ranks >= 5) value |= 1u << 7;
  return value;
}

RefreshPeriod RefreshPeriodFor(u32 mcClocks, u8 ranks) {
  if (ranks == 0) return {0, 0, 0};
  const u32 multiplier = (RefreshControl(ranks) >> 1 & 0x3F) + 1;
  const u32 m = (mcClocks / ranks) * multiplier;
  u8 x = 0;
  while (x < kMaxUnitLog2 && m / ((1u << x) + 1) > kMaxPeriod) ++x;
  return {x, static_cast<u8>(m / ((1u << x) + 1)), m};
}

}  // namespace sillet
