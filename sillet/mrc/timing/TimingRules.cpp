/*
 * Holds the rules behind the clocking stages. They pick a DDR frequency and its table entry, turn
 * SPD times in 1/8 ns into clock counts, merge the worst timing over DIMMs, choose a CAS latency,
 * and derive clock-crossing values and clock rates. None of them reads the Host; callers pass
 * table bytes and register fields. A zero period, divisor or common divisor gives 0 or the
 * fallback clock instead of a division.
 */
#include "TimingRules.h"

#include "../../frame/Math64.h"
#include "../../frame/Types.h"
#include "FrequencyTable.h"

namespace sillet {

namespace {

constexpr u8 kFirstWestmereStepping = 0x10;
constexpr u16 kNehalemFamilyBit = 0x1000;
constexpr u16 kWestmereFamilyBit = 0x2000;
constexpr u32 kExitSelfRefreshExtra = 80;  // 10 ns

u16 Larger(u16 a, u16 b) { return a > b ? a : b; }

}  // namespace

FrequencyChoice ChooseFrequency(u16 minTck, u8 ratioClass, u8 setupLimit, const u8* clockPeriods) {
  u8 index;
  // minTck is in 1/8 ns. Up to 10 gives DDR3_1600, up to 12 gives 1333, up to 15 gives 1067, and
  // up to 20 gives 800; for example, 14 gives DDR3_1067. DDR3_978 is reached only through the
  // setup limit.
  if (minTck <= 10) {
    index = kDdr3_1600;
  } else if (minTck <= 12) {
    index = kDdr3_1333;
  } else if (minTck <= 15) {
    index = kDdr3_1067;
  } else if (minTck <= 20) {
    index = kDdr3_800;
  } else {
    return {kNoFrequency, minTck};
  }
  u8 limit = setupLimit;
  // For ratio classes below 4, a pick of 1067 or faster drops the limit to 0 (DDR3_800), unless
  // the setup limit is the 978 value.
  if (ratioClass < 4 && index >= kDdr3_1067 && limit != kSetupLimitDdr3_978) limit = 0;
  if (limit < index) {
    index = limit;
    minTck = clockPeriods[index];
  }
  // Even after the limit, 1333 and 1600 are always capped to 1067, with the matching period.
  if (index == kDdr3_1333 || index == kDdr3_1600) {
    index = kDdr3_1067;
    minTck = clockPeriods[kDdr3_1067];
  }
  return {index, minTck};
}

// Returns the first entry matching all four key bytes.
s32 FindFrequencyEntry(const u8* table, u32 entries, u8 cpuType, u8 baseClock, u8 ratioClass, u8 frequency) {
  for (u32 e = 0; e < entries; ++e) {
    const u8* entry = table + e * kFrequencyEntryBytes;
    if (entry[kEntryCpuType] == cpuType && entry[kEntryBaseClock] == baseClock &&
        entry[kEntryRatioClass] == ratioClass && entry[kEntryFrequency] == frequency) {
      return static_cast<s32>(e);
    }
  }
  return kNoEntry;
}

s32 StepBackForProcessorRatio(const u8* table, u32 selected, u8 processorRatio) {
  u32 e = selected;
  // Moves to lower entries until one needs a minimum ratio no higher than the processor's. It
  // returns kNoEntry if even entry 0 needs more.
  while (processorRatio < table[e * kFrequencyEntryBytes + kEntryMinRatio]) {
    if (e == 0) return kNoEntry;
    --e;
  }
  return static_cast<s32>(e);
}

u16 ClockCountFor(u32 time, u8 tck) {
  if (tck == 0) return 0;
  // Rounds up. For example, 100 eighths at tck 12 gives (100 + 11) / 12 = 9 clocks.
  return static_cast<u16>((time + tck - 1) / tck);
}

u16 ChooseCasLatency(u16 nCL, u16 casMask) {
  // Latencies below CL 4 have no bit: they are never allowed.
  while (nCL < kMaxCasLatency && (nCL < 4 || !(casMask & (1u << (nCL - 4))))) ++nCL;
  return nCL;
}

void DimmTimesFromSpd(const u8* spd, DramTimes& t) {
  const u8 divisor = spd[11];
  t.tAA = SpdTimeIn8ths(spd[16], divisor);
  t.tWR = SpdTimeIn8ths(spd[17], divisor);
  t.tRCD = SpdTimeIn8ths(spd[18], divisor);
  t.tRRD = SpdTimeIn8ths(spd[19], divisor);
  t.tRP = SpdTimeIn8ths(spd[20], divisor);
  t.tRAS = SpdTimeIn8ths(spd[22] | ((spd[21] & 0x0Fu) << 8), divisor);
  // The upper nibble of byte 21 is bits 11:8 of tRC, as the lower one is of tRAS.
  t.tRC = SpdTimeIn8ths(spd[23] | ((spd[21] >> 4) << 8), divisor);
  // tRFC is 16 bits wide, with byte 24 as the low byte and byte 25 as the high byte.
  t.tRFC = SpdTimeIn8ths(spd[24] | (spd[25] << 8), divisor);
  t.tWTR = SpdTimeIn8ths(spd[26], divisor);
  t.tRTP = SpdTimeIn8ths(spd[27], divisor);
  // The low nibble of byte 28 supplies bits 11:8 of tFAW.
  t.tFAW = SpdTimeIn8ths(spd[29] | ((spd[28] & 0x0Fu) << 8), divisor);
}

// Bytes 14 (low) and 15 (high) form the mask. Bit i allows CAS latency i + 4, as ChooseCasLatency
// reads it.
u16 CasMaskFromSpd(const u8* spd) { return static_cast<u16>(spd[14] | (spd[15] << 8)); }

void MergeWorstTimes(DramTimes& c, const DramTimes& d) {
  c.tAA = Larger(c.tAA, d.tAA);
  c.tRCD = Larger(c.tRCD, d.tRCD);
  c.tRP = Larger(c.tRP, d.tRP);
  c.tRC = Larger(c.tRC, d.tRC);
  c.tRFC = Larger(c.tRFC, d.tRFC);
  c.tWR = Larger(c.tWR, d.tWR);
  c.tWTR = Larger(c.tWTR, d.tWTR);
  c.tRAS = Larger(c.tRAS, d.tRAS);
  c.tRTP = Larger(c.tRTP, d.tRTP);
  c.tRRD = Larger(c.tRRD, d.tRRD);
  c.tFAW = Larger(c.tFAW, d.tFAW);
}

void ClocksForTimes(const DramTimes& t, u8 tck, DramClocks& n) {
  n.nRCD = ClockCountFor(t.tRCD, tck);
  n.nRP = ClockCountFor(t.tRP, tck);
  n.nRC = ClockCountFor(t.tRC, tck);
  n.nRFC = ClockCountFor(t.tRFC, tck);
  // Counts tRFC plus 10 ns. For example, tRFC 880 at tck 12 gives 960 / 12 = 80 clocks.
  n.nXSNR = ClockCountFor(t.tRFC + kExitSelfRefreshExtra, tck);
  n.nWTR = ClockCountFor(t.tWTR, tck);
  n.nRAS = ClockCountFor(t.tRAS, tck);
  n.nRTP = ClockCountFor(t.tRTP, tck);
  n.nFAW = ClockCountFor(t.tFAW, tck);
  n.nRRD = ClockCountFor(t.tRRD, tck);
  n.nWR = ClockCountFor(t.tWR, tck);
  // This is only a starting value from tAA; ChooseCasLatency raises it later to a supported
  // latency.
  n.nCL = ClockCountFor(t.tAA, tck);
}

u32 ClockCrossingValue(const u8* entry, u8 cpuType, u8 steppingCode) {
  const u8 common = entry[kEntryCommonDivisor];
  if (common == 0) return 0;
  // The row keys are the multiplier and divisor reduced by the common divisor. For example, 10 and
  // 6 with common divisor 2 give a 5 and b 3.
  const u32 a = entry[kEntryMultiplier] / common;
  const u32 b = entry[kEntryDivisor] / common;
  // A stepping outside the mask's 16 bits (an unknown processor) fits no row.
  u32 shift;
  u32 family;
  if (cpuType == kCpuTypeWsmEx) {
    if (steppingCode < kFirstWestmereStepping) return 0;
    shift = steppingCode - kFirstWestmereStepping;
    family = kWestmereFamilyBit;
  } else {
    shift = steppingCode;
    family = kNehalemFamilyBit;
  }
  if (shift >= 16) return 0;
  // A row must contain both the stepping's bit and the family bit. Westmere codes count from 0x10,
  // so code 0x12 tests bit 2 together with 0x2000.
  const u32 mask = (1u << shift) | family;
  // Scans until the terminator row with b = 0, and the first full match wins.
  for (u32 i = 0; kClockCrossing[i].b != 0; ++i) {
    const ClockCrossingRow& row = kClockCrossing[i];
    if (row.a == a && row.b == b && (row.steppingMask & mask) == mask) return row.value;
  }
  return 0;
}

u64 UncoreClockFrom(u32 baseClockHz, u32 ratio) {
  const u64 product = Multiply64By32(baseClockHz, ratio);
  // A zero product, from a base-clock code out of range or a zero ratio, gives the fallback rate.
  return product == 0 ? kFallbackClockHz : product;
}

u64 MemoryClockFrom(u64 uncoreHz, u32 multiplier, u32 divisor) {
  if (divisor == 0) return kFallbackClockHz;
  // The uncore rate is multiplied by the multiplier and divided by the divisor. For example,
  // 2,400,000,000 Hz with multiplier 2 and divisor 3 gives 1,600,000,000 Hz.
  const u64 result = Divide64By32(Multiply64By32(uncoreHz, multiplier), divisor);
  return result == 0 ? kFallbackClockHz : result;
}

}  // namespace sillet
