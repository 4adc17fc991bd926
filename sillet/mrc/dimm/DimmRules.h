// The arithmetic of the DIMM checks, on plain values: which SPD contents
// the branch accepts, the technology a DIMM's organisation matches, rank
// sizes, the chip-select and ODT mapping bytes of a rank and the value of
// the controller's DIMM population register.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

inline constexpr u8 kSpdTypeDdr3 = 11;
inline constexpr u8 kModuleRegistered = 1;
inline constexpr u8 kBus64Ecc8 = 11;
inline constexpr u8 kMaxAcceptedTck = 30;
inline constexpr u8 kNoTechnology = 0xFF;

enum class DimmVerdict : u8 { Accepted, NotRegistered, Unusable };

// The DIMM's tCKmin in 1/8 ns (converted from a 1/16 ns time base).
u8 DimmTckMin(const u8* spd);
// DDR3 registered DIMMs with 1, 2 or 4 ranks on a 64-bit ECC bus, a 1/8 or
// 1/16 ns time base and tCKmin of at most 30 (1/8 ns).
DimmVerdict ClassifyDimm(const u8* spd);

// Raw cards 0 to 8 and 21 are supported.
bool RawCardSupported(u8 spdByte62);

// The first technology table entry matching the DIMM's organisation
// (SPD bytes 4, 5 and 7), or kNoTechnology.
u8 FindTechnology(const u8* table, const u8* spd);

// Low byte of (density * 32 * busWidth / deviceWidth) / 256: one rank in
// 256 MB units (density in 256 Mbit units).
u8 RankSize(u32 density, u32 busWidth, u32 deviceWidth);

// The mapping bytes of one rank record.
struct RankMapping {
  u8 m1, m2, m3, m5, m7, m10, m11, m12;
};
// quadChannel: the DDR channel holds a quad-rank DIMM; slotRanks and x4
// describe the DIMM in the slot; slotsInUse is the channel's count.
RankMapping ComputeRankMapping(bool quadChannel, u8 slot, u8 rank, u8 slotRanks, bool x4, u8 slotsInUse);
// ((rank << 1) AND 3) OR (slot AND 1)
constexpr u8 PhysicalRankCode(u8 slot, u8 rank) { return static_cast<u8>(((rank << 1) & 3) | (slot & 1)); }

// The DIMM population register: the usable-slot count less one in bits
// 14:12, bit 15 set, and one bit per populated position (position 0 -> bit
// 0, 1 -> bit 2, 2 -> bit 1, 3 -> bit 3; positionMask bit p = position p).
u32 DimmPopulationValue(u32 usableSlots, u8 positionMask);

}  // namespace sillet
