// The DDR operating point's arithmetic: frequency choice, frequency table
// search and the processor-ratio step back, SPD times of real DIMMs and
// their clock counts, CAS latency, clock-crossing values and clock rates.
#include <gtest/gtest.h>

#include "DimmSpdSamples.h"
#include "mrc/timing/FrequencyTable.h"
#include "mrc/timing/TimingRules.h"

using namespace sillet;

namespace {

// Clock periods of DDR3-800, -978, -1067, -1333 and -1600 in 1/8 ns.
constexpr u8 kPeriods[5] = {20, 16, 15, 12, 10};
// Passed as the limit when a case sets none. A given limit, 0 or 1 here, becomes the index
// whenever the parts' minTck fits that entry's period, whatever the ratio class.
constexpr u8 kNoLimit = 0xFF;

}  // namespace

TEST(TimingRules, ChoosesTheFrequencyFromMinTckLimitAndRatioClass) {
  struct Case {
    const char* what;
    u16 minTck;
    u8 ratioClass, limit;
    u8 index;
    u16 chosenTck;
  };
  // Without a limit, ratio class 0 settles on index 0 even for faster parts, while classes 4 and 5
  // reach index 2. When minTck exceeds 20, the slowest period, the index is kNoFrequency and
  // minTck comes back unchanged. minTck 16 at class 4 gives index 0 yet keeps 16 instead of the
  // period 20.
  const Case cases[] = {
      {"DDR3-1333 parts, class 0: DDR3-800", 12, 0, kNoLimit, 0, 20},
      {"DDR3-1333 parts, class 0, limit 1: DDR3-978", 12, 0, 1, 1, 16},
      {"DDR3-1600 parts, class 0, limit 1", 10, 0, 1, 1, 16},
      {"DDR3-1066 parts, class 0", 15, 0, kNoLimit, 0, 20},
      {"DDR3-800 parts, class 0, limit 1: stays DDR3-800", 20, 0, 1, 0, 20},
      {"DDR3-1333 parts, class 4: capped at DDR3-1067", 12, 4, kNoLimit, 2, 15},
      {"DDR3-1600 parts, class 5", 10, 5, kNoLimit, 2, 15},
      {"DDR3-1066 parts, class 4", 15, 4, kNoLimit, 2, 15},
      {"class 4, limit 0", 12, 4, 0, 0, 20},
      {"class 4, limit 1", 12, 4, 1, 1, 16},
      {"tCKmin 16 (between grades) is DDR3-800", 16, 4, kNoLimit, 0, 16},
      {"minTCK 20", 20, 4, kNoLimit, 0, 20},
      {"minTCK 21: none", 21, 0, kNoLimit, kNoFrequency, 21},
      {"minTCK 30: none", 30, 4, kNoLimit, kNoFrequency, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FrequencyChoice choice = ChooseFrequency(c.minTck, c.ratioClass, c.limit, kPeriods);
    EXPECT_EQ(choice.index, c.index);
    EXPECT_EQ(choice.minTck, c.chosenTck);
  }
}

TEST(TimingRules, FindsTheEntryAndStepsBackForTheProcessorRatio) {
  // The table is read as one flat array of rows through its first element, so the rows must be
  // contiguous, as they are in a built-in two-dimensional array.
  const u8* table = &kFrequencyTable[0][0];
  const u32 n = kFrequencyEntries;
  struct Case {
    const char* what;
    u8 cpu, baseClock, ratioClass, frequency, processorRatio;
    s32 selected, reached;
  };
  // A lower processor ratio steps back from the selected entry. For NHM-EX at DDR3-978, entry 40
  // is selected: ratio 22 stays there, while ratio 20 steps back to 39. When even the selected
  // entry does not fit, as for WSM-EX DDR3-800 at ratio 17, the result is kNoEntry. An unknown
  // processor, base clock or class selects nothing.
  const Case cases[] = {
      {"NHM-EX DDR3-978, ratio 20: back to DDR3-800", 1, 1, 0, 1, 20, 40, 39},
      {"NHM-EX DDR3-978, ratio 22", 1, 1, 0, 1, 22, 40, 40},
      {"NHM-EX DDR3-1067, ratio 23: DDR3-978", 1, 1, 0, 2, 23, 41, 40},
      {"WSM-EX DDR3-800, ratio 24", 2, 1, 0, 0, 24, 0, 0},
      {"WSM-EX DDR3-978, ratio 18", 2, 1, 0, 1, 18, 1, 0},
      {"WSM-EX DDR3-800, ratio 17: nothing", 2, 1, 0, 0, 17, 0, kNoEntry},
      {"NHM-EX DDR3-800, ratio 10: nothing", 1, 1, 0, 0, 10, 39, kNoEntry},
      {"WSM-EX class 12 DDR3-1067", 2, 1, 12, 2, 24, 38, 38},
      {"NHM-EX has no class 1", 1, 1, 1, 0, 24, kNoEntry, kNoEntry},
      {"another processor", 0, 1, 0, 0, 24, kNoEntry, kNoEntry},
      {"another base clock", 2, 0, 0, 0, 24, kNoEntry, kNoEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const s32 selected = FindFrequencyEntry(table, n, c.cpu, c.baseClock, c.ratioClass, c.frequency);
    ASSERT_EQ(selected, c.selected);
    // With no entry selected there is nothing to step back from, so StepBackForProcessorRatio is
    // only called with a valid index.
    if (selected == kNoEntry) continue;
    EXPECT_EQ(StepBackForProcessorRatio(table, static_cast<u32>(selected), c.processorRatio), c.reached);
  }
}

TEST(TimingRules, ClockCountsOfRealDimms) {
  // The appendix values of DIMMs A and B at DDR3-800 (tCK 2.5 ns).
  struct Case {
    const char* what;
    dimm_samples::Spd spd;
    DramTimes t;
    DramClocks n;
  };
  // Times are in 1/8 ns, and the counts at tCK 20 are their rounded-up quotients. For example, tRC
  // 0x189 (393) / 20 is 19.65, giving 20; tAA 105 gives 6; tRRD 48 gives 3. In both cases nXSNR is
  // nRFC plus 4 (44 and 48, 64 and 68).
  const Case cases[] = {
      {"A",
       dimm_samples::DimmA(),
       {105, 105, 105, 0x189, 0x370, 120, 60, 0x120, 60, 48, 240},
       {6, 6, 6, 20, 44, 48, 6, 3, 15, 3, 3, 12}},
      {"B",
       dimm_samples::DimmB(),
       {105, 105, 105, 0x195, 0x500, 120, 60, 0x12C, 60, 60, 300},
       {6, 6, 6, 21, 64, 68, 6, 3, 15, 3, 3, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DramTimes t{};
    DimmTimesFromSpd(c.spd.data(), t);
    const u16 gotT[11] = {t.tAA, t.tRCD, t.tRP, t.tRC, t.tRFC, t.tWR, t.tWTR, t.tRAS, t.tRTP, t.tRRD, t.tFAW};
    const u16 wantT[11] = {c.t.tAA, c.t.tRCD, c.t.tRP,  c.t.tRC,  c.t.tRFC, c.t.tWR,
                           c.t.tWTR, c.t.tRAS, c.t.tRTP, c.t.tRRD, c.t.tFAW};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(gotT[i], wantT[i]) << "time " << i;
    DramClocks n{};
    // 20 eighths is the DDR3-800 period of 2.5 ns.
    ClocksForTimes(t, 20, n);
    const u16 gotN[12] = {n.nCL, n.nRCD, n.nRP, n.nRC, n.nRFC, n.nXSNR, n.nWR, n.nWTR, n.nRAS, n.nRTP, n.nRRD, n.nFAW};
    const u16 wantN[12] = {c.n.nCL,  c.n.nRCD, c.n.nRP,  c.n.nRC,  c.n.nRFC, c.n.nXSNR,
                           c.n.nWR,  c.n.nWTR, c.n.nRAS, c.n.nRTP, c.n.nRRD, c.n.nFAW};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(gotN[i], wantN[i]) << "count " << i;
  }
  // Every count covers its time.
  DramTimes a{};
  DimmTimesFromSpd(dimm_samples::DimmA().data(), a);
  for (u8 tck : {20, 16, 15}) {
    DramClocks n{};
    ClocksForTimes(a, tck, n);
    // Together with the next line, this pins the count to the exact ceiling. At tCK 16, tRC 393
    // needs 25 clocks, since 25 × 16 = 400 covers it and 24 × 16 = 384 does not.
    EXPECT_GE(n.nRC * tck, a.tRC);
    EXPECT_LT((n.nRC - 1) * tck, a.tRC);
    EXPECT_GE(n.nRFC * tck, a.tRFC);
  }
}

TEST(TimingRules, WorstCaseOverDimmsAndTheSixteenthNanosecondTimeBase) {
  DramTimes common{};
  DramTimes a{}, b{};
  DimmTimesFromSpd(dimm_samples::DimmA().data(), a);
  DimmTimesFromSpd(dimm_samples::DimmB().data(), b);
  // common starts at zero, so the first merge takes DIMM A's times. The second merge keeps the
  // larger value of each field, which is B's for all four fields checked here.
  MergeWorstTimes(common, a);
  MergeWorstTimes(common, b);
  EXPECT_EQ(common.tRC, 0x195);
  EXPECT_EQ(common.tRFC, 0x500);
  EXPECT_EQ(common.tRRD, 60);
  EXPECT_EQ(common.tFAW, 300);
  // Only CAS latencies supported by both DIMMs remain. With bit k standing for CL 4 + k, as in the
  // CAS test below, 0x1C leaves CL 6, 7 and 8.
  EXPECT_EQ(CasMaskFromSpd(dimm_samples::DimmA().data()) & CasMaskFromSpd(dimm_samples::DimmB().data()), 0x1C);

  // DIMM A's times written in 1/16 ns read the same as in 1/8 ns.
  dimm_samples::Spd sixteenth = dimm_samples::DimmA();
  // With byte 11 at 16 the image's times are read as sixteenths of a nanosecond, so each stored
  // time is doubled to keep its meaning.
  sixteenth[11] = 16;
  auto twice = [&](int at) { sixteenth[at] = static_cast<uint8_t>(sixteenth[at] * 2); };
  for (int at : {16, 17, 18, 19, 20, 26, 27}) twice(at);
  // tRAS 0x120 and tRC 0x189 doubled: 0x240 and 0x312; tRFC 0x6E0; tFAW 480 - 1 rounds up.
  sixteenth[21] = 0x32, sixteenth[22] = 0x40, sixteenth[23] = 0x12;
  sixteenth[24] = 0xE0, sixteenth[25] = 0x06;
  // 479 sixteenths are 239.5 eighths, which round up to DIMM A's 240.
  sixteenth[28] = 0x01, sixteenth[29] = 0xDF;
  DramTimes s{};
  DimmTimesFromSpd(sixteenth.data(), s);
  EXPECT_EQ(s.tAA, a.tAA);
  EXPECT_EQ(s.tRAS, a.tRAS);
  EXPECT_EQ(s.tRC, a.tRC);
  EXPECT_EQ(s.tRFC, a.tRFC);
  EXPECT_EQ(s.tFAW, a.tFAW);
  // 0xFFFF sixteenths halve to 32767.5 and round up to 0x8000, so the rounding stays within 16
  // bits.
  EXPECT_EQ(SpdTimeIn8ths(0xFFFF, 16), 0x8000);
}

TEST(TimingRules, CasLatencyAndClockCount) {
  struct Case {
    u16 nCL, mask, chosen;
  };
  // The result is the smallest supported CL at or above the required count, where bit k of the
  // mask stands for CL 4 + k. With no such bit it stops at 16, and a count above 16, like 17,
  // comes back unchanged.
  const Case cases[] = {
      {5, 0x0004, 6},   // only CL 6: tAA 100 at tCK 20 starts at 5
      {6, 0x003C, 6},   // DIMM A: CL 6-9
      {10, 0x003C, 16}, // nothing at or above 10: stops at 16
      {5, 0x0000, 16},
      {2, 0x0001, 4},   // below CL 4 there is no bit
      {16, 0x0000, 16},
      {17, 0x0000, 17},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseCasLatency(c.nCL, c.mask), c.chosen) << c.nCL << " " << c.mask;
  // Clock counts are ceiling divisions (101 / 20 gives 6). A zero time or a zero period gives 0
  // rather than dividing by zero.
  EXPECT_EQ(ClockCountFor(100, 20), 5);
  EXPECT_EQ(ClockCountFor(101, 20), 6);
  EXPECT_EQ(ClockCountFor(1280, 20), 64);
  EXPECT_EQ(ClockCountFor(1360, 20), 68);
  EXPECT_EQ(ClockCountFor(0, 15), 0);
  EXPECT_EQ(ClockCountFor(100, 0), 0);
}

TEST(TimingRules, ClockCrossingValueByRatioAndStepping) {
  struct Case {
    const char* what;
    int entry;
    u8 cpu, stepping;
    u32 value;
  };
  // A value of 0 means that no clock-crossing row exists for the entry's ratio pair on that
  // processor and stepping, including steppings the function does not know.
  const Case cases[] = {
      // Entry 0 (WSM-EX class 0 DDR3-800): 12/6 = 2, 18/6 = 3.
      {"WSM-EX A0 2:3", 0, 2, 0x10, 0x1200135},
      // Entry 1: 12/2 = 6, 22/2 = 11: no row.
      {"WSM-EX 6:11", 1, 2, 0x11, 0},
      // Entry 5: 13/1, 24/1: no row.
      {"WSM-EX 13:24", 5, 2, 0x10, 0},
      // Entry 40 (NHM-EX class 0 DDR3-978): 6/1, 11/1: no row; entry 54: 1:1.
      {"NHM-EX 1:1 stepping 5", 54, 1, 5, 0x273},
      {"WSM-EX 1:1", 54, 2, 0x12, 0x273},
      // Entry 48: 8:9 exists for every WSM stepping but A0 (mask 0x2FFE).
      {"WSM-EX 8:9 stepping 1", 48, 2, 0x11, 0x4000021},
      {"WSM-EX 8:9 stepping 0", 48, 2, 0x10, 0},
      {"NHM-EX 8:9", 48, 1, 5, 0},
      {"unknown stepping", 54, 2, 0xFF, 0},
      {"unknown NHM stepping", 54, 1, 0xFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ClockCrossingValue(kFrequencyTable[c.entry], c.cpu, c.stepping), c.value);
  }
}

TEST(TimingRules, ClockRatesWithoutDivisionByZero) {
  // When both inputs are nonzero the product is returned. 400000000 × 127 exceeds 32 bits, and the
  // expected result keeps it whole.
  EXPECT_EQ(UncoreClockFrom(133333333, 20), 2666666660u);
  EXPECT_EQ(UncoreClockFrom(400000000, 127), 50800000000ull);
  // A zero base clock or a zero ratio yields kFallbackClockHz instead of 0.
  EXPECT_EQ(UncoreClockFrom(133333333, 0), kFallbackClockHz);
  EXPECT_EQ(UncoreClockFrom(0, 20), kFallbackClockHz);
  // The memory clock is uncore × 12 / 18, truncated: 2666666660 × 2 / 3 is 1777777773.33, giving
  // 1777777773. A zero in either ratio also yields kFallbackClockHz.
  EXPECT_EQ(MemoryClockFrom(2666666660u, 12, 18), 1777777773u);
  EXPECT_EQ(MemoryClockFrom(2666666660u, 0, 0), kFallbackClockHz);   // reset value of the ratio register
  EXPECT_EQ(MemoryClockFrom(2666666660u, 12, 0), kFallbackClockHz);
  EXPECT_EQ(MemoryClockFrom(2666666660u, 0, 18), kFallbackClockHz);
}
