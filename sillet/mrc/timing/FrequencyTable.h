// The board's clocking data: the DDR frequency table, the clock period of
// each DDR frequency (both part of the platform memory table that is
// copied into the Host for every branch), the clock-crossing ratio table
// and the base clocks.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

inline constexpr u32 kFrequencyEntries = 72;
inline constexpr u32 kFrequencyEntryBytes = 19;
inline constexpr u32 kDdrFrequencies = 5;

// DDR frequency indexes.
inline constexpr u8 kDdr3_800 = 0;
inline constexpr u8 kDdr3_978 = 1;
inline constexpr u8 kDdr3_1067 = 2;
inline constexpr u8 kDdr3_1333 = 3;
inline constexpr u8 kDdr3_1600 = 4;

// Bytes of a frequency table entry.
inline constexpr u32 kEntryCpuType = 0;
inline constexpr u32 kEntryBaseClock = 1;
inline constexpr u32 kEntryRatioClass = 2;
inline constexpr u32 kEntryFrequency = 3;
inline constexpr u32 kEntryMinRatio = 4;      // minimum processor clock ratio
inline constexpr u32 kEntryMultiplier = 6;    // R(2, 0x64) bits 4:0
inline constexpr u32 kEntryDivisor = 7;       // R(2, 0x64) bits 9:5
inline constexpr u32 kEntryCommonDivisor = 8; // divides bytes 6 and 7 for the crossing ratio
inline constexpr u32 kEntryRatio27 = 9;       // R(2, 0x64) bits 27:21
inline constexpr u32 kEntryRatio20 = 10;      // R(2, 0x64) bits 20:16
inline constexpr u32 kEntryRatio31 = 11;      // R(2, 0x64) bits 31:28
inline constexpr u32 kEntryCrossing9C = 12;   // R(0, 0x9C) bits 13:9
inline constexpr u32 kEntryCwl = 15;

extern const u8 kFrequencyTable[kFrequencyEntries][kFrequencyEntryBytes];
// Clock period tCK of each DDR frequency, 1/8 ns.
extern const u8 kClockPeriods[kDdrFrequencies];

// Clock-crossing register values by (a, b) = entry bytes 6 and 7 divided
// by byte 8, for the processor steppings in the mask.
struct ClockCrossingRow {
  u8 a;
  u8 b;
  u16 steppingMask;
  u32 value;
};
inline constexpr u32 kClockCrossingRows = 21;
extern const ClockCrossingRow kClockCrossing[kClockCrossingRows + 1];  // ends with b = 0

inline constexpr u32 kBaseClocks = 7;
extern const u32 kBaseClockHz[kBaseClocks];
inline constexpr u8 kBaseClock133 = 1;

}  // namespace sillet
