// The branch's DDR operating point: frequency, memory clocking and the
// common DRAM timings.
#pragma once

#include "../Host.h"
#include "../MrcStatus.h"

namespace sillet {

// Option word bits read here.
inline constexpr u32 kOptionExtendedTemperature = 1u << 2;
inline constexpr u32 kOptionLinkControlBit9 = 1u << 11;  // copied into R(2, 0x6C) bit 9
inline constexpr u32 kOptionClockCrossingTable = 1u << 28;

inline constexpr u16 kWarnExtendedTemperature = 4;
inline constexpr u16 kCaseTempDefault = 1360;   // 85 degrees Celsius, 1/16 degree
inline constexpr u16 kCaseTempExtended = 1520;  // 95 degrees Celsius
inline constexpr u8 kRefreshExtended = 1u << 2;
inline constexpr u8 kRefreshDouble = 1u << 1;

MrcStatus InitFbdClocks(Host& host);
MrcStatus SetHostFbdChannelFreq(Host& host, u8 entry);
MrcStatus GetCommonTimings(Host& host);

// Clock count of a time (1/8 ns) at the branch's frequency, rounded up.
u16 ClockCount(const Host& host, u32 time);
// Clock rates in Hz from the processor's ratio registers (1,600,000,000
// when a rate cannot be had).
u64 UncoreClock(const Host& host);
u64 MemoryClock(const Host& host);

}  // namespace sillet
