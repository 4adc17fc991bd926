// The arithmetic of the DDR operating point, on plain values: the
// frequency choice from minTCK, the setup limit and the frequency table,
// the SPD times of a DIMM and their worst case over the branch, clock
// counts, the CAS latency, the clock-crossing register value and the
// clock rates.
#pragma once

#include "../../frame/Types.h"
#include "../Host.h"

namespace sillet {

inline constexpr u8 kNoFrequency = 0xFF;
// Wait after a clock ratio change before the next access.
inline constexpr u32 kClockSettleUs = 10;
inline constexpr s32 kNoEntry = -1;
inline constexpr u8 kSetupLimitDdr3_978 = 1;
inline constexpr u16 kMaxCasLatency = 16;
inline constexpr u64 kFallbackClockHz = 1600000000;

// An SPD time in 1/8 ns: a DIMM whose time base is 1/16 ns (SPD byte 11 =
// 16) has its values halved, rounding up.
constexpr u16 SpdTimeIn8ths(u32 value, u8 divisor) {
  return static_cast<u16>(divisor == 16 ? (value + 1) / 2 : value);
}

// Steps 2-5 of the frequency choice: the fastest DDR frequency whose clock
// period is at least minTck, lowered to the setup limit (forced to 0 below
// ratio class 4 unless the limit asks for DDR3-978), and never above
// DDR3-1067. index = kNoFrequency when minTck is above 20.
struct FrequencyChoice {
  u8 index;
  u16 minTck;
};
FrequencyChoice ChooseFrequency(u16 minTck, u8 ratioClass, u8 setupLimit, const u8* clockPeriods);

// The first entry of the table with these keys, or kNoEntry.
s32 FindFrequencyEntry(const u8* table, u32 entries, u8 cpuType, u8 baseClock, u8 ratioClass, u8 frequency);

// The entry at or before selected whose minimum processor ratio the
// processor reaches, or kNoEntry when even entry 0 needs more.
s32 StepBackForProcessorRatio(const u8* table, u32 selected, u8 processorRatio);

// Clock count of a time at clock period tck, rounded up (0 when tck is 0).
u16 ClockCountFor(u32 time, u8 tck);

// The first CAS latency from nCL up that the mask allows (bit k = CL k + 4),
// stopping at 16.
u16 ChooseCasLatency(u16 nCL, u16 casMask);

// One DIMM's timing parameters from its SPD bytes, in 1/8 ns.
void DimmTimesFromSpd(const u8* spd, DramTimes& times);
u16 CasMaskFromSpd(const u8* spd);
// Keeps the larger of each time.
void MergeWorstTimes(DramTimes& common, const DramTimes& dimm);
// The clock counts of the common times at clock period tck (nCL from tAA,
// nXSNR from tRFC + 10 ns).
void ClocksForTimes(const DramTimes& times, u8 tck, DramClocks& clocks);

// The clock-crossing register value for a frequency table entry, or 0 when
// no row of the ratio table fits the processor.
u32 ClockCrossingValue(const u8* entry, u8 cpuType, u8 steppingCode);

// Base clock times the ratio; the fallback when the product is 0.
u64 UncoreClockFrom(u32 baseClockHz, u32 ratio);
// Uncore clock times multiplier / divisor; the fallback when the divisor
// or the result is 0.
u64 MemoryClockFrom(u64 uncoreHz, u32 multiplier, u32 divisor);

}  // namespace sillet
