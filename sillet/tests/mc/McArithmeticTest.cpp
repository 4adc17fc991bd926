// Clock conversions, timing words and the refresh schedule of the memory
// controller, against values worked out by hand from the register rules.
#include <gtest/gtest.h>

#include <map>

#include "mrc/mc/HostTimings.h"
#include "mrc/mc/RefreshSchedule.h"

namespace sillet {
namespace {

TEST(McClocks, RoundsUpAtTheControllerClock) {
  struct Case {
    u32 t, f, clocks;
  } cases[] = {
      {100, 2400, 30},      // 12.5 ns at 2400 MHz: exactly 30
      {101, 2400, 31},      // a hair more takes one more clock
      {1, 1, 1},            // any time takes at least one clock
      {0, 3200, 0},
      {62240, 3200, 24896}, // a refresh interval, exact
      {62240, 1778, 13833}, // 13832.84 rounded up
      {0xFFFF * 20, 3200, 524280},  // no 32-bit overflow on the way
  };
  for (const Case& c : cases) EXPECT_EQ(McClocks(c.t, c.f), c.clocks) << c.t << " at " << c.f;
}

TEST(McClocks, CeilDiv100) {
  EXPECT_EQ(CeilDiv100(0), 0u);
  EXPECT_EQ(CeilDiv100(1), 1u);
  EXPECT_EQ(CeilDiv100(100), 1u);
  EXPECT_EQ(CeilDiv100(101), 2u);
  EXPECT_EQ(CeilDiv100(2400), 24u);
}

TEST(McClocks, UncoreFrequencyClassBounds) {
  struct Case {
    u32 mhz;
    u8 cls;
  } cases[] = {{0, 0},     {1600, 0}, {1601, 1}, {1733, 1}, {1734, 2}, {2000, 3}, {2133, 4},
               {2134, 5},  {2400, 6}, {2667, 8}, {2668, 9}, {3200, 12}, {3201, 0}, {3300, 0}};
  for (const Case& c : cases) EXPECT_EQ(UncoreFrequencyClass(c.mhz), c.cls) << c.mhz << " MHz";
}

TEST(McClocks, RatioFallsBackToOneDramClock) {
  EXPECT_EQ(McDramRatio(400, 20, 1778), 400u);
  EXPECT_EQ(McDramRatio(0, 15, 2400), 500u);  // T(1) = ceiling(4.5) = 5
}

// The timing words, as {register: {mask, value}}, for a Westmere-EX at
// DDR3-800 and a Nehalem-EX at DDR3-1067 with power-down mode 1.
using Words = std::map<u16, std::pair<u32, u32>>;

Words Collect(const HostTimingInput& in, std::vector<u16>* order) {
  McFieldUpdate updates[kMaxHostTimingUpdates];
  const u32 n = HostTimingUpdates(in, updates);
  EXPECT_LE(n, kMaxHostTimingUpdates);
  Words words;
  for (u32 i = 0; i < n; ++i) {
    order->push_back(updates[i].reg);
    auto& w = words[updates[i].reg];
    w.first |= updates[i].mask;
    w.second = (w.second & ~updates[i].mask) | updates[i].value;
  }
  return words;
}

TEST(HostTimings, WordsForTwoFrequenciesAndBothProcessors) {
  HostTimingInput wsm800{};
  wsm800.wsm = true;
  wsm800.fMcMhz = 1778;
  wsm800.minTck = 20;
  wsm800.nCL = 6, wsm800.nRCD = 6, wsm800.nRP = 6, wsm800.nRC = 20, wsm800.nRFC = 64, wsm800.nWR = 6;
  wsm800.nRRD = 4, wsm800.cwl = 5;
  wsm800.r = 400;
  wsm800.ddrIndex = 0;
  wsm800.uncoreClass = 2;

  HostTimingInput nhm1067{};
  nhm1067.fMcMhz = 2400;
  nhm1067.mcAtLeastUncore = true;
  nhm1067.minTck = 15;
  nhm1067.nCL = 7, nhm1067.nRCD = 7, nhm1067.nRP = 7, nhm1067.nRC = 26, nhm1067.nRFC = 74, nhm1067.nWR = 8;
  nhm1067.nRRD = 4, nhm1067.cwl = 6;
  nhm1067.r = 500;
  nhm1067.ddrIndex = 2;
  nhm1067.uncoreClass = 6;
  nhm1067.options = kOptNhmShortTurn;
  nhm1067.powerDownMode = 1;

  struct Case {
    const char* name;
    HostTimingInput in;
    Words expected;
  } cases[] = {
      {"Westmere-EX DDR3-800",
       wsm800,
       {{0x2058, {0x20000400, 0x20000000}},
        {0x2AFC, {0x60040000, 0x60000000}},
        {0x284C, {0x03FFFFFF, 0x001A1111}},
        {0x2850, {0xFFFFFFFF, 0x2F140F0B}},
        {0x2854, {0xFFFFFFFF, 0x51360D02}},
        {0x2858, {0x000007FF, 0x0000010C}},
        {0x2864, {0x07FFFFFF, 0x00040604}},
        {0x2868, {0x007FFFFF, 0x001018E9}},
        {0x2860, {0x0FFFFFFF, 0x02030614}},
        {0x286C, {0x0FFFFFFF, 0x01840A2C}},
        {0x2A68, {0x3FFFFFFF, 0x0A0C280C}},
        {0x285C, {0x000001FF, 0x00000011}}}},
      {"Nehalem-EX DDR3-1067 power-down",
       nhm1067,
       {{0x2058, {0x20000400, 0x20000000}},
        {0x2AFC, {0x00040000, 0x00000000}},
        {0x284C, {0x03FFFFFF, 0x002C1616}},
        {0x2850, {0xFFFFFFFF, 0x46261510}},
        {0x2854, {0xFFFFFFFF, 0x64440F02}},
        {0x2858, {0x000007FF, 0x0000013B}},
        {0x2864, {0x01FFFFFF, 0x00240803}},
        {0x2868, {0x000001FF, 0x00000129}},
        {0x2860, {0x0FFFFFFF, 0x02A5481F}},
        {0x286C, {0x0FFFFFFF, 0x02054F90}},
        {0x2A68, {0x007FFFFF, 0x00383A0E}},
        {0x2A6C, {0x07FFFFFF, 0x07FB89C5}},
        {0x285C, {0x1FFFFFFF, 0x143D7011}}}},
  };
  for (const Case& c : cases) {
    std::vector<u16> order;
    const Words words = Collect(c.in, &order);
    EXPECT_EQ(words.size(), c.expected.size()) << c.name;
    for (const auto& [reg, want] : c.expected) {
      auto it = words.find(reg);
      ASSERT_NE(it, words.end()) << c.name << ": MC 0x" << std::hex << reg << " not written";
      EXPECT_EQ(it->second.first, want.first) << c.name << ": mask of MC 0x" << std::hex << reg;
      EXPECT_EQ(it->second.second, want.second) << c.name << ": MC 0x" << std::hex << reg;
    }
    // The summary of the turnarounds comes after the words it is built from.
    EXPECT_EQ(order.front(), 0x2058) << c.name;
    EXPECT_GT(std::find(order.begin(), order.end(), 0x285C), std::find(order.begin(), order.end(), 0x2A68));
  }
}

TEST(HostTimings, OptionBitsMoveTheirFields) {
  HostTimingInput in{};
  in.wsm = true, in.fMcMhz = 2400, in.minTck = 15, in.nCL = 7, in.nRCD = 7, in.nRP = 7, in.nRC = 26;
  in.nRFC = 74, in.nWR = 8, in.nRRD = 4, in.cwl = 6, in.r = 500, in.ddrIndex = 1, in.uncoreClass = 5;
  std::vector<u16> order;
  // Class 5 at DDR3-978 on Westmere-EX: R2R one clock longer (C(4r) - 3 = 17).
  EXPECT_EQ((Collect(in, &order)[0x2864].second >> 7) & 0x7F, 17u);
  // The table's byte 18 replaces it with option bit 3.
  in.options = kOptEntryByte18;
  in.entryByte18 = 0x10;
  EXPECT_EQ((Collect(in, &order)[0x2864].second >> 7) & 0x7F, 0x10u);
  // Open page with a single-rank DIMM stays closed.
  in.options = kOptOpenPage;
  in.singleRank = true;
  EXPECT_EQ(Collect(in, &order)[0x2AFC].second & (1u << 18), 0u);
  in.singleRank = false;
  EXPECT_NE(Collect(in, &order)[0x2AFC].second & (1u << 18), 0u);
  // Write-to-write 4 shortens 0x2860 bits 27:21 to C(4r) - 4.
  in.options2 = kOpt2W2w4;
  EXPECT_EQ((Collect(in, &order)[0x2860].second >> 21) & 0x7F, 16u);
  // W2R on Westmere-EX: E = 5 with option bit 5 and no x8 DIMMs, C(6r) - 7 = 23.
  in.options = kOptW2rNarrow;
  EXPECT_EQ((Collect(in, &order)[0x2854].second >> 8) & 0xFF, 23u);
  in.x8OnSmi0 = true;
  EXPECT_EQ((Collect(in, &order)[0x2854].second >> 8) & 0xFF, 18u);  // E = 4: C(5r) - 7
}

TEST(RefreshSchedule, RankBitsAndCount) {
  auto slot = [](u8 ranks, bool r1 = true, bool r2 = true, bool r3 = true) {
    return RefreshSlot{true, ranks, {true, r1, r2, r3}};
  };
  const RefreshSlot none{false, 0, {}};
  struct Case {
    const char* name;
    RefreshSlot slots[2][2];
    u16 bits;
    u8 ranks;
  } cases[] = {
      {"one dual rank", {{slot(2), none}, {none, none}}, 0x0101, 2},
      {"dual rank with rank 1 disabled", {{slot(2, false), none}, {none, none}}, 0x0001, 1},
      {"single rank on DDR 1 slot 1", {{none, none}, {none, slot(1)}}, 0x0008, 1},
      {"quad rank, rank 2 disabled", {{slot(4, true, false, true), none}, {none, none}}, 0x1101, 3},
      {"two quad ranks and a single rank: 9", {{slot(4), slot(4)}, {slot(1), none}}, 0x5557, 9},
      {"every slot dual rank", {{slot(2), slot(2)}, {slot(2), slot(2)}}, 0x0F0F, 8},
      {"nothing", {{none, none}, {none, none}}, 0, 0},
  };
  for (const Case& c : cases) {
    const RankRefreshBits got = RankRefreshSchedule(c.slots);
    EXPECT_EQ(got.bits, c.bits) << c.name;
    EXPECT_EQ(got.ranks, c.ranks) << c.name;
  }
}

TEST(RefreshSchedule, ControlWordByRankCount) {
  EXPECT_EQ(RefreshControl(1), 0x01);
  EXPECT_EQ(RefreshControl(4), 0x01);
  EXPECT_EQ(RefreshControl(5), 0x81);
  EXPECT_EQ(RefreshControl(8), 0x81);
  EXPECT_EQ(RefreshControl(9), 0x83);  // bits 6:1 = 1 and bit 7
}

TEST(RefreshSchedule, PeriodSearch) {
  struct Case {
    const char* name;
    u32 clocks;
    u8 ranks;
    u8 x, period;
    u32 m;
  } cases[] = {
      // The period is m / (2^x + 1) with the smallest x that brings it to
      // 254 or below: it never exceeds m.
      {"m = 254", 254, 1, 0, 127, 254},
      {"m = 255", 255, 1, 0, 127, 255},
      {"m = 509", 509, 1, 0, 254, 509},
      {"m = 510", 510, 1, 1, 170, 510},
      {"m = 763", 763, 1, 1, 254, 763},
      {"m = 764", 764, 1, 1, 254, 764},
      {"m = 765", 765, 1, 2, 153, 765},
      // Nine ranks double the period before the search: (24896 / 9) * 2.
      {"9 ranks", 24896, 9, 5, 167, 5532},
      {"8 ranks", 24896, 8, 4, 183, 3112},
      // No rank left: nothing to divide by.
      {"no ranks", 24896, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const RefreshPeriod p = RefreshPeriodFor(c.clocks, c.ranks);
    EXPECT_EQ(p.m, c.m) << c.name;
    EXPECT_EQ(p.unitLog2, c.x) << c.name;
    EXPECT_EQ(p.period, c.period) << c.name;
    if (c.ranks) {
      EXPECT_LE(u32(p.period) << p.unitLog2, p.m) << c.name;
      EXPECT_LE(u32(p.period) * ((1u << p.unitLog2) + 1), p.m) << c.name;
    }
  }
}

TEST(RefreshSchedule, RefreshTimeAtTheFrequencies) {
  EXPECT_EQ(RefreshTime(20, 20), 62240u);  // DDR3-800
  EXPECT_EQ(RefreshTime(16, 16), 62240u);  // DDR3-978: 3890 x 16
  EXPECT_EQ(RefreshTime(15, 15), 62235u);  // DDR3-1067: 4149 x 15
  EXPECT_EQ(RefreshTime(0, 15), 0u);
}

TEST(FinalSettings, TurnaroundByStepClassAndFrequency) {
  struct Case {
    u8 stepping, cls, index, add;
    bool set;
  } cases[] = {
      {0x10, 3, 0, 6, true}, {0x12, 8, 1, 6, true}, {0x12, 7, 1, 1, true}, {0x12, 4, 0, 6, true},
      {0x12, 5, 0, 6, true}, {0x12, 6, 2, 0, true}, {0x12, 3, 0, 0, false}, {0x12, 8, 0, 0, false},
  };
  for (const Case& c : cases) {
    const FinalTurnaround t = FinalTurnaroundFor(c.stepping, c.cls, c.index);
    EXPECT_EQ(t.add2864, c.add) << int(c.cls) << "," << int(c.index);
    EXPECT_EQ(t.set2AF8, c.set) << int(c.cls) << "," << int(c.index);
  }
  EXPECT_EQ(RefreshTickCount(2400, 0xF), 10u);
  EXPECT_EQ(RefreshTickCount(2400, 7), 0x928u);
}

}  // namespace
}  // namespace sillet
