// The warning log of a branch: a count and 33 entries, each a 16-bit
// warning code (low half) and a 16-bit location (high half). A copy of it
// travels in the branch record of the discovery list.
#pragma once

#include "../frame/Types.h"

namespace sillet {

inline constexpr u32 kWarningLogEntries = 33;

// Warning code of an SMI lane failover: its location keeps a 4-bit lane.
inline constexpr u16 kWarnSmiLaneFailover = 11;
// Warning code of an SPD CRC mismatch.
inline constexpr u16 kWarnSpdCrcMismatch = 24;

#pragma pack(push, 1)
struct WarningLog {
  u32 Count;
  u32 Entry[kWarningLogEntries];
};
#pragma pack(pop)
static_assert(sizeof(WarningLog) == 136);

// Packs a warning's location into 16 bits. By convention a is the SMI
// channel, b the DDR channel (or a DDR channel / DIMM packing chosen by the
// caller) and c the DIMM, rank or lane.
constexpr u16 WarningLocation(u16 code, u8 socket, u8 branch, u8 a, u8 b, u8 c) {
  u32 low;
  if (code == kWarnSmiLaneFailover) {
    low = (c & 0xFu) | ((b & 1u) << 4) | (((b >> 1) & 1u) << 5) | ((a & 3u) << 6);
  } else {
    low = (c & 7u) | ((b & 7u) << 3) | ((a & 3u) << 6);
  }
  return static_cast<u16>(low | ((branch & 1u) << 8) | ((socket & 0x7Fu) << 9));
}

constexpr u32 WarningEntry(u16 code, u16 location) {
  return static_cast<u32>(code) | (static_cast<u32>(location) << 16);
}

}  // namespace sillet
