/*
 * Pure arithmetic on SPD bytes and plain values, with no Host or hardware access, so each result
 * depends only on its arguments. The normalised tCKmin feeds both acceptance of a DIMM and its
 * timing class. Organisation fields decoded from SPD are matched against 7-byte technology
 * entries. Rank counts, slot positions and sizes are turned into rank record bytes and the
 * population register value.
 */
#include "DimmRules.h"

#include "TechnologyTable.h"

namespace sillet {

// With a 1/16 ns time base (spd[11] == 16), the value is halved and rounded up, so 15 gives 8.
// Otherwise spd[12] is used as is.
u8 DimmTckMin(const u8* spd) { return static_cast<u8>(spd[11] == 16 ? (spd[12] + 1) / 2 : spd[12]); }

DimmVerdict ClassifyDimm(const u8* spd) {
  if (spd[3] != kModuleRegistered) return DimmVerdict::NotRegistered;
  // The registered check comes first, so an unregistered module is NotRegistered even if it is
  // also unusable.
  const u8 ranks = spd[7] >> 3;
  const bool ranksOk = ranks == 0 || ranks == 1 || ranks == 3;
  const bool timeBaseOk = spd[11] == 8 || spd[11] == 16;
  if (spd[2] == kSpdTypeDdr3 && ranksOk && spd[8] == kBus64Ecc8 && timeBaseOk && DimmTckMin(spd) <= kMaxAcceptedTck) {
    return DimmVerdict::Accepted;
  }
  return DimmVerdict::Unusable;
}

bool RawCardSupported(u8 spdByte62) {
  const u8 card = spdByte62 & 0x1F;
  // Only the low five bits count: 0x35 gives card 21, which is supported.
  return card <= 8 || card == 21;
}

u8 FindTechnology(const u8* table, const u8* spd) {
  const u8 widthCode = spd[7] & 7;
  // Example: spd[4] = 0x03, spd[5] = 0x19 and spd[7] = 0x01 give density 8, rows 15, columns 10,
  // bank code 0 and width code 1. That matches an entry {8, 15, 10, 8, 8, 0, ...}.
  const u32 rows = (spd[5] >> 3) + 12u;
  const u32 columns = (spd[5] & 7) + 9u;
  const u32 bankCode = (spd[4] >> 4) & 7;
  const u32 density = 1u << (spd[4] & 0xF);
  for (u32 i = 0; i < kTechnologyEntries; ++i) {
    const u8* e = table + i * kTechnologyEntryBytes;
    // Only width-8 entries get code 1; every other width compares as 0.
    const u8 entryWidthCode = e[kTechWidth] == 8 ? 1 : 0;
    const u32 entryDensity = e[kTechDensity] | (e[kTechDensity + 1] << 8);
    if (entryWidthCode == widthCode && e[kTechRowBits] == rows && e[kTechColumnBits] == columns &&
        static_cast<u32>(e[kTechBankCode] >> 4) == bankCode && entryDensity == density) {
      return static_cast<u8>(i);
    }
  }
  return kNoTechnology;
}

u8 RankSize(u32 density, u32 busWidth, u32 deviceWidth) {
  if (deviceWidth == 0) return 0;
  // Device width 8, bus 72, density 8 gives 8*32*72/8 = 2304, then /256 = 9. The result is
  // truncated to a byte.
  return static_cast<u8>((density * 32 * busWidth / deviceWidth) / 256);
}

// In the quad-rank layout, u joins the slot with the rank's high bit: slot 1, rank 2 gives u = 3.
// m1 is set only when two or more slots are in use with a multi-rank DIMM; otherwise it keeps the
// zero from initialisation.
RankMapping ComputeRankMapping(bool quadChannel, u8 slot, u8 rank, u8 slotRanks, bool x4, u8 slotsInUse) {
  RankMapping m{};
  if (quadChannel) {
    const u8 u = static_cast<u8>((slot * 2) | (rank >> 1));
    m.m12 = x4 ? static_cast<u8>(slot | (rank & 2)) : slot;
    m.m7 = slotRanks > 3 ? u : static_cast<u8>(rank | (slot * 2));
    m.m10 = m.m5 = static_cast<u8>(rank | (slot * 4));
    m.m11 = slot ? static_cast<u8>((slot * 4) | (rank >> 1)) : rank;
    m.m2 = slotsInUse <= 1 ? rank : u;
    if (slotsInUse >= 2 && slotRanks > 1) m.m1 = 1;
    m.m3 = m.m2;
  } else {
    m.m12 = slot;
    m.m7 = m.m2 = static_cast<u8>(rank | (slot * 2));
    m.m10 = static_cast<u8>(rank | (slot * 4));
    m.m5 = m.m11 = slot == 1 ? static_cast<u8>(rank | 4) : static_cast<u8>(rank | slot);
    m.m3 = static_cast<u8>(slot | (rank * 2));
  }
  return m;
}

u32 DimmPopulationValue(u32 usableSlots, u8 positionMask) {
  // Positions 1 and 2 swap bits. A mask of 0b0011 with usableSlots 2 gives 0x1000 | 0x5 | 0x8000 =
  // 0x9005.
  constexpr u8 kBitOfPosition[4] = {0, 2, 1, 3};
  u32 bits = 0;
  for (u32 p = 0; p < 4; ++p)
    if (positionMask & (1u << p)) bits |= 1u << kBitOfPosition[p];
  return (((usableSlots - 1) << 12) & 0x7FFF) | bits | 0x8000;
}

}  // namespace sillet
