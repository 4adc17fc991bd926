/*
 * Applies the table-driven clock rules to a Host, using its frequency index, base-clock code and
 * ratio registers. An out-of-range index or code becomes a period or base clock of zero, which the
 * rule helpers handle.
 */
#include "../McRegisters.h"
#include "FrequencyTable.h"
#include "Timing.h"
#include "TimingRules.h"

namespace sillet {

u16 ClockCount(const Host& host, u32 time) {
  const u8 tck = host.DdrFrequency < kDdrFrequencies ? host.ClockPeriods[host.DdrFrequency] : 0;
  return ClockCountFor(time, tck);
}

u64 UncoreClock(const Host& host) {
  const u32 base = host.BaseClockCode < kBaseClocks ? kBaseClockHz[host.BaseClockCode] : 0;
  return UncoreClockFrom(base, ReadR(host, 0, R0_PROCESSOR_RATIO) & 0x7F);
}

u64 MemoryClock(const Host& host) {
  const u32 ratio = ReadR(host, 2, R2_CLOCK_RATIO);
  // Bits 4:0 are the multiplier and bits 9:5 the divisor, as SetHostFbdChannelFreq writes them
  // from the frequency entry.
  return MemoryClockFrom(UncoreClock(host), ratio & 0x1F, (ratio >> 5) & 0x1F);
}

}  // namespace sillet
