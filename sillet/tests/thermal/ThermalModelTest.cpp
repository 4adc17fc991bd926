// The DIMM power and temperature model against values worked out by hand
// from the model's rules and tables (every figure below is derived step by
// step in the comment beside it; "a/b = q" is a truncating division).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "mrc/thermal/Thermal.h"

namespace sillet {
namespace {

// A 2R x4 1 Gbit ECC DIMM (14 rows, 11 columns) at DDR3-1333 on the first
// of two slots in use: tCK 1.5 ns = 12, tRAS 36 ns = 288, tRC 49.125 ns =
// 393, tRFC 110 ns = 880 (1/8 ns).
constexpr ThermalBranch kDdr1333Idle{3, true, 12, 288, 393, 880};
constexpr ThermalBranch kDdr1333Active{3, false, 12, 288, 393, 880};
constexpr DimmPowerInput k2Rx4_1Gb{4, 14, 11, 2, true, 2, 0};

// A 1R x8 2 Gbit DIMM without ECC (15 rows, 10 columns) alone on its
// channel at DDR3-800: tCK 2.5 ns = 20, tRAS 37.5 ns = 300, tRC 50 ns =
// 400, tRFC 160 ns = 1280.
constexpr ThermalBranch kDdr800Idle{0, true, 20, 300, 400, 1280};
constexpr DimmPowerInput k1Rx8_2Gb{8, 15, 10, 1, false, 1, 0};

// A 4R x4 2 Gbit ECC DIMM (15 rows, 11 columns) in the second of two slots
// at DDR3-1600, active background: tCK 1.25 ns = 10, tRAS 35 ns = 280, tRC
// 48.125 ns = 385, tRFC 160 ns = 1280.
constexpr ThermalBranch kDdr1600Active{4, false, 10, 280, 385, 1280};
constexpr DimmPowerInput k4Rx4_2Gb{4, 15, 11, 4, true, 2, 1};

struct StaticExpect {
  u32 numDram, OtherPower, RegIdlePower;
  u32 ioReadLocal, ioReadOther, ioWriteLocal, ioWriteOther;
  u32 Idd2PCurrent, Idd3NCurrent, iddActivate;
  u32 dramPeakActTrcRank, dramPeakActivatePower, dramPeakReadPower, dramPeakWritePower;
  u32 dramRefreshPower;
};

TEST(CalcStaticPower, ThreeDimmsByHand) {
  struct Case {
    const char* name;
    ThermalBranch branch;
    DimmPowerInput dimm;
    StaticExpect e;
  } cases[] = {
      // x4, 14 + 11 - 23 - 1 = density class 1; width class 0; rank class 1;
      // two slots, slot 0: slot class 1. numDram 72 / 4 x 2 = 36. Other
      // power [x4][2R] = 512. Base 363 + 50 + 349 + 70 = 832, idle 832 +
      // 188 = 1020. rd = 4 x 67 / 8 = 33, wr = 4 x 33 / 8 = 16:
      // 33 x 23 / 100 = 7, 33 x 1 x 195 / 100 = 64, 16 x 38 / 100 = 6,
      // 16 x 1 x 204 / 100 = 32. Currents [1333][1]: idd0 94, 2P 52, 2N 55,
      // 3N 65, 4W 174, 4R 179, 5 262. activate 94 - 65x288/393 (47) - 55 +
      // 55x288/393 (40) = 32. act 100x10x393/12/2/2 = 8187; 8187x32/1000 =
      // 261, x15375/10000 = 401; 1273x114/2/1000 = 72 -> 110; 627x109/2/1000
      // = 34 -> 52; refresh (262-52)x880/62400 = 2 -> 3.
      {"2Rx4 1Gb DDR3-1333 idle",
       kDdr1333Idle,
       k2Rx4_1Gb,
       {36, 512, 1020, 7, 64, 6, 32, 52, 65, 32, 8187, 401, 110, 52, 3}},
      // Active background: p = 60: 60x10x393/12/2/2 = 4912; 4912x32/1000 =
      // 157 -> 241; refresh (262-65)x880/62400 = 2 -> 3.
      {"2Rx4 1Gb DDR3-1333 active",
       kDdr1333Active,
       k2Rx4_1Gb,
       {36, 512, 1020, 7, 64, 6, 32, 52, 65, 32, 4912, 241, 110, 52, 3}},
      // x8, 15 + 10 - 23 = class 2; width class 1; rank class 0; slot class
      // 0. numDram 64 / 8 = 8; other [x8][1R] = 288. Base 213 + 50 + 166 +
      // 29 = 458, idle 458 + 274 = 732. rd 67, wr 33: 67x22/100 = 14, 0,
      // 33x132/100 = 43, 0. Currents [800][2]: 82, 41, 43, 50, 131, 125,
      // 288. activate 82 - 15000/400 (37) - 43 + 12900/400 (32) = 34. act
      // 100x10x400/20/2/1 = 10000; 10000x34/1000 = 340 -> 522; 1273x75/1000
      // = 95 -> 146; 627x81/1000 = 50 -> 76; (288-41)x1280/62400 = 5 -> 7.
      {"1Rx8 2Gb DDR3-800 idle",
       kDdr800Idle,
       k1Rx8_2Gb,
       {8, 288, 732, 14, 0, 43, 0, 41, 50, 34, 10000, 522, 146, 76, 7}},
      // x4, 15 + 11 - 23 - 1 = class 2; rank class 2; two slots, slot 1:
      // slot class 2. numDram 18 x 4 = 72; other [x4][4R] = 972. Base 400 +
      // 50 + 280 + 63 = 793; idle 793 + 302 + a second register 793 + 20 =
      // 1908. 33x11/100 = 3, 33x1x98/100 = 32, 16x19/100 = 3, 16x1x102/100
      // = 16. Currents [1600][2]: 94, 52, 55, 65, 174, 179, 328. activate 94
      // - 18200/385 (47) - 55 + 15400/385 (40) = 32. act 60x10x385/10/2/4 =
      // 2887; 2887x32/1000 = 92 -> 141; 1273x114/4/1000 = 36 -> 55;
      // 627x109/4/1000 = 17 -> 26; (328-65)x1280/62400 = 5 -> 7.
      {"4Rx4 2Gb DDR3-1600 active",
       kDdr1600Active,
       k4Rx4_2Gb,
       {72, 972, 1908, 3, 32, 3, 16, 52, 65, 32, 2887, 141, 55, 26, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DimmThermal b{};
    u32 activate = 0;
    ASSERT_TRUE(CalcStaticPower(c.branch, c.dimm, b, &activate));
    EXPECT_EQ(b.numDram, c.e.numDram);
    EXPECT_EQ(b.OtherPower, c.e.OtherPower);
    EXPECT_EQ(b.RegIdlePower, c.e.RegIdlePower);
    EXPECT_EQ(b.ioReadLocal, c.e.ioReadLocal);
    EXPECT_EQ(b.ioReadOther, c.e.ioReadOther);
    EXPECT_EQ(b.ioWriteLocal, c.e.ioWriteLocal);
    EXPECT_EQ(b.ioWriteOther, c.e.ioWriteOther);
    EXPECT_EQ(b.Idd2PCurrent, c.e.Idd2PCurrent);
    EXPECT_EQ(b.Idd3NCurrent, c.e.Idd3NCurrent);
    EXPECT_EQ(activate, c.e.iddActivate);
    EXPECT_EQ(b.dramPeakActTrcRank, c.e.dramPeakActTrcRank);
    EXPECT_EQ(b.dramPeakActivatePower, c.e.dramPeakActivatePower);
    EXPECT_EQ(b.dramPeakReadPower, c.e.dramPeakReadPower);
    EXPECT_EQ(b.dramPeakWritePower, c.e.dramPeakWritePower);
    EXPECT_EQ(b.dramRefreshPower, c.e.dramRefreshPower);
    EXPECT_EQ(b.CorePowerScale, 100u);
  }
}

TEST(CalcStaticPower, SlotClassFollowsSlotsInUse) {
  // 1R x8 1 Gbit at DDR3-800: base 213 + 50 + 166 + 29 = 458; the idle
  // register power adds regSlotPower[n][1R] with n = dpc + slot - 1 below
  // three slots, dpc + slot with three.
  struct Case {
    u8 dpc, slot;
    u32 idle;
  } cases[] = {
      {1, 0, 458 + 274},  // n 0
      {2, 0, 458 + 168},  // n 1
      {2, 1, 458 + 252},  // n 2
      {3, 0, 458 + 153},  // n 3
      {3, 1, 458 + 229},  // n 4
      {3, 2, 458 + 229},  // n 5
  };
  for (const Case& c : cases) {
    DimmThermal b{};
    const DimmPowerInput dimm{8, 14, 10, 1, true, c.dpc, c.slot};
    ASSERT_TRUE(CalcStaticPower(kDdr800Idle, dimm, b)) << int(c.dpc) << "/" << int(c.slot);
    EXPECT_EQ(b.RegIdlePower, c.idle) << int(c.dpc) << "/" << int(c.slot);
  }
}

TEST(CalcStaticPower, RefusesWhatTheTablesDoNotHoldAndKeepsTheBlock) {
  struct Case {
    const char* why;
    ThermalBranch branch;
    DimmPowerInput dimm;
  } cases[] = {
      {"three ranks", kDdr1333Idle, {4, 14, 11, 3, true, 2, 0}},
      {"x16 devices", kDdr1333Idle, {16, 14, 10, 1, true, 2, 0}},
      {"no slot in use", kDdr1333Idle, {4, 14, 11, 2, true, 0, 0}},
      {"four slots in use", kDdr1333Idle, {4, 14, 11, 2, true, 4, 0}},
      {"slot beyond the slots in use", kDdr1333Idle, {4, 14, 11, 2, true, 2, 2}},
      {"density below the table", kDdr1333Idle, {8, 12, 10, 1, true, 1, 0}},
      {"density above the table", kDdr1333Idle, {8, 16, 12, 1, true, 1, 0}},
      {"frequency index 5", {5, true, 12, 288, 393, 880}, k2Rx4_1Gb},
      {"tCK 0", {3, true, 0, 288, 393, 880}, k2Rx4_1Gb},
      {"tRC 0", {3, true, 12, 288, 0, 880}, k2Rx4_1Gb},
  };
  for (const Case& c : cases) {
    DimmThermal b;
    std::memset(&b, 0x5A, sizeof b);
    DimmThermal before = b;
    EXPECT_FALSE(CalcStaticPower(c.branch, c.dimm, b)) << c.why;
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0) << c.why;
  }
}

TEST(CalcDynamicPower, SharesOfTheFirstDimm) {
  struct Case {
    const char* name;
    ThermalBranch branch;
    u16 bw;
    DynamicPowerTerms e;
    u32 dram, reg;
  } cases[] = {
      // Full share: act 256x8187/256 = 8187 > 393000/288 = 1364, so the
      // background is idd3N: 65x15375/10000 = 99. Core 401+110+52 = 563 +
      // 99 + 3 = 665; I/O 7+6+64+32 = 109; DRAMs (665 + 109) x 36 = 27864;
      // register 256x42/256 + 1020 = 1062.
      {"full share", kDdr1333Idle, 256, {8187, 99, 665, 109}, 27864, 1062},
      // The floor: act 26x8187/256 = 831 <= 1364, so the background mixes
      // power-down and standby: (13x288/393 = 9, x831/1000 = 7, + 52 = 59)
      // x15375/10000 = 90. Core 563x26/256 = 57 + 90 + 3 = 150; I/O
      // 109x26/256 = 11; DRAMs 161 x 36 = 5796; register 1092/256 = 4 +
      // 1020 = 1024.
      {"share 26", kDdr1333Idle, 26, {831, 90, 150, 11}, 5796, 1024},
      // No traffic: background 52x15375/10000 = 79, core 79 + 3 = 82, DRAMs
      // 82 x 36 = 2952, register 1020.
      {"zero share", kDdr1333Idle, 0, {0, 79, 82, 0}, 2952, 1020},
      // Active background at 26: act 26x4912/256 = 498, background 99
      // whatever the activates; core (241+110+52)x26/256 = 40 + 99 + 3 =
      // 142; DRAMs (142 + 11) x 36 = 5508.
      {"share 26 active", kDdr1333Active, 26, {498, 99, 142, 11}, 5508, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DimmThermal b{};
    ASSERT_TRUE(CalcStaticPower(c.branch, k2Rx4_1Gb, b));
    DynamicPowerTerms t{};
    ASSERT_TRUE(CalcDynamicPower(c.branch, b, c.bw, kPeakBandwidth, &t));
    EXPECT_EQ(t.actTrcRank, c.e.actTrcRank);
    EXPECT_EQ(t.backgroundPower, c.e.backgroundPower);
    EXPECT_EQ(t.dramCorePower, c.e.dramCorePower);
    EXPECT_EQ(t.dramIoPower, c.e.dramIoPower);
    EXPECT_EQ(b.DramPower, c.dram);
    EXPECT_EQ(b.RegPower, c.reg);
  }
}

TEST(CalcDynamicPower, HalfShareOfTheSingleRankDimm) {
  // act 128x10000/256 = 5000 > 400000/300 = 1333: background 50 x 1.5375
  // = 76. Core (522+146+76)x128/256 = 372 + 76 + 7 = 455; I/O
  // (14+43)x128/256 = 28; DRAMs 483 x 8 = 3864; register 3200/256 = 12 +
  // 732 = 744.
  DimmThermal b{};
  ASSERT_TRUE(CalcStaticPower(kDdr800Idle, k1Rx8_2Gb, b));
  ASSERT_TRUE(CalcDynamicPower(kDdr800Idle, b, 128, kPeakBandwidth));
  EXPECT_EQ(b.DramPower, 3864u);
  EXPECT_EQ(b.RegPower, 744u);
}

TEST(CalcDynamicPower, RefusesADivisionByZeroAndKeepsThePowers) {
  DimmThermal b{};
  ASSERT_TRUE(CalcStaticPower(kDdr1333Idle, k2Rx4_1Gb, b));
  b.DramPower = 1234;
  b.RegPower = 567;
  EXPECT_FALSE(CalcDynamicPower(kDdr1333Idle, b, 26, 0));
  EXPECT_FALSE(CalcDynamicPower({3, true, 12, 0, 393, 880}, b, 26, kPeakBandwidth));
  EXPECT_FALSE(CalcDynamicPower({3, true, 12, 288, 0, 880}, b, 26, kPeakBandwidth));
  EXPECT_FALSE(CalcDynamicPower({7, true, 12, 288, 393, 880}, b, 26, kPeakBandwidth));
  EXPECT_EQ(b.DramPower, 1234u);
  EXPECT_EQ(b.RegPower, 567u);
}

TEST(DimmThermalType, KeysAndTheirIndices) {
  struct Case {
    u8 spd62, spd64, spd33;
    s16 key;
    u8 index;
    bool found;
  } cases[] = {
      {0x04, 0x00, 0x00, 0x10, 8, true},    // raw card E
      {0x04, 0x80, 0x00, 0x12, 9, true},    // raw card E, heat spreader
      {0x05, 0x00, 0x80, 0x15, 10, true},   // raw card F, stacked devices
      {0xE5, 0x7F, 0x7F, 0x14, 11, false},  // only bits 4:0, bit 7, bit 7 count; 0x14 is unknown
      {0x03, 0x80, 0x80, 0x0F, 7, true},    // the first of the two 0x0F entries
      {0x00, 0x80, 0x80, 0x03, 22, true},
      {0x04, 0x80, 0x80, 0x13, 26, true},   // the last entry
      {0x1F, 0x80, 0x80, 0x7F, 11, false},
  };
  for (const Case& c : cases) {
    const s16 key = DimmThermalKey(c.spd62, c.spd64, c.spd33);
    EXPECT_EQ(key, c.key);
    const DimmTypeMatch m = FindDimmType(key);
    EXPECT_EQ(m.index, c.index) << std::hex << key;
    EXPECT_EQ(m.found, c.found) << std::hex << key;
  }
}

TEST(ThermalParameters, ReadFromTheSettingBytes) {
  // 3, 6, 50, 16, then 1000 (0x03E8), 1500 (0x05DC), 475 (0x01DB) low byte first.
  const u8 bytes[14] = {3, 6, 50, 16, 0xE8, 0x03, 0xDC, 0x05, 0xDB, 0x01, 9, 9, 9, 9};
  const ThermalParameters p = ThermalParametersFrom(bytes);
  EXPECT_EQ(p.MtsHysteresis, 3);
  EXPECT_EQ(p.CriticalMargin, 6);
  EXPECT_EQ(p.InletTemp, 50);
  EXPECT_EQ(p.Preheat, 16);
  EXPECT_EQ(p.AirFlow, 1000);
  EXPECT_EQ(p.Altitude, 1500);
  EXPECT_EQ(p.DimmPitch, 475);
}

// The settings RAS requests leave: margin 6, inlet 50, preheat 16, air flow
// 1000, altitude 1500, pitch 475.
constexpr ThermalParameters kRasSettings{0, 6, 50, 16, 1000, 1500, 475};

TEST(CalcThermalConstants, RawCardEAtTheRasSettings) {
  // Altitude 1500: row {1500, 1158, 1180, 66}; inlet 50 (below 66); v =
  // 1000x1000/1158 = 863: d1000 137, d1500 637, u1500 = u3000 = 0. T_la =
  // 50 + 16x1180/1000 = 68. Pitch term S x 125 x 10 / 150.
  // Set E, per j: 10B + pitch + (-(AK/10) x 637 - (AKK/1000 - AK/10) x 137) / 1000
  //  0: 28560 + 147500/150 (983) + (2700x637 + 1350x137 = 1904850)/1000 (1904) = 31447
  //  1: 5070 + 88750/150 (591) + (1539x637 + 1216x137 = 1146935) (1146) = 6807
  //     [AK = -15394, /10 = -1539; AKK/1000 = -2755; -2755 + 1539 = -1216]
  //  2: 2920 + 76250/150 (508) + (1039x637 + 925x137 = 788568) (788) = 4216
  //  3: 3350 + 25000/150 (166) + (1054x637 + 737x137 = 772367) (772) = 4288
  //  4: 9950 + 106250/150 (708) + (1922x637 + 1057x137 = 1369123) (1369) = 12027
  //  5: 3180 + 80000/150 (533) + (1037x637 + 851x137 = 777156) (777) = 4490
  //  6: 150 - 17500/150 (-116) + (276x637 + 999x137 = 312675) (312) = 346
  //  7: 250 - 28750/150 (-191) + (390x637 + 1305x137 = 427215) (427) = 486
  //  8: 130 - 16250/150 (-108) + (236x637 + 882x137 = 271166) (271) = 293
  DimmThermal b{};
  const ThermalConstantsTerms t = CalcThermalConstants(kRasSettings, 0x10, b);
  EXPECT_TRUE(t.type.found);
  EXPECT_EQ(t.type.index, 8);
  EXPECT_EQ(t.correctedAir, 863u);
  EXPECT_EQ(b.T_la, 68u);
  const u32 psi[kPsiTerms] = {31447, 6807, 4216, 4288, 12027, 4490, 346, 486, 293};
  for (u32 j = 0; j < kPsiTerms; ++j) EXPECT_EQ(b.Psi_corr[j], psi[j]) << j;
}

TEST(CalcThermalConstants, HighAirFlowAndNegativeTerms) {
  // Altitude 0: correction 1000, v = 5000: u1500 3500, u3000 2000.
  // Set A at pitch 350 (300 bounded): j 0: 29430 + (-1350x3500 +
  // (-135000/203 = -665, + 1350 = 685) x 2000 = -3355000)/1000 = 26075;
  // j 6: 160 + (-30x3500 + (-3000/1497 = -2, + 30 = 28) x 2000 =
  // -49000)/1000 = 111.
  {
    DimmThermal b{};
    CalcThermalConstants({0, 0, 60, 10, 5000, 0, 300}, 0x00, b);
    EXPECT_EQ(b.Psi_corr[0], 26075u);
    EXPECT_EQ(b.Psi_corr[6], 111u);
    EXPECT_EQ(b.T_la, 60u + 10u);  // 60 + 10x1000/1000
  }
  // Set F (key 0x12) at pitch 500 (600 bounded), air 5000 (6000 bounded):
  // j 0: 23210 + 74x150x10/150 (740) + (-660x3500 + (-66000/241 = -273, +
  // 660 = 387) x 2000 = -1536000)/1000 = 22414; the neighbour rows go
  // negative and are kept as 0: j 6: 240 - 190 + (-315000 + 66x2000)/1000
  // (-183) = -133; j 7: 300 - 260 + (-385000 + 78x2000)/1000 (-229) =
  // -189; j 8: 230 - 170 - 183 = -123.
  {
    DimmThermal b{};
    const ThermalConstantsTerms t = CalcThermalConstants({0, 0, 60, 0, 6000, 0, 600}, 0x12, b);
    EXPECT_EQ(t.air, 5000);
    EXPECT_EQ(t.pitch, 500);
    EXPECT_EQ(b.Psi_corr[0], 22414u);
    EXPECT_EQ(b.Psi_corr[6], 0u);
    EXPECT_EQ(b.Psi_corr[7], 0u);
    EXPECT_EQ(b.Psi_corr[8], 0u);
  }
}

TEST(CalcThermalConstants, BoundsAndAltitudeRows) {
  struct Case {
    u16 air, pitch, altitude;
    u8 inlet, preheat;
    u16 boundAir, boundPitch, correction, inletUsed;
    u32 v, tla;
  } cases[] = {
      // 3000 takes the last row {65535, 1307, 1400, 56}: v = 500000/1307 =
      // 382; T_la = 56 + 16x1400/1000 = 78.
      {300, 600, 3000, 80, 16, 500, 500, 1307, 56, 382, 78},
      // 2000 takes row 2100 {1230, 1260, 62}: inlet 80 cut to 62; v =
      // 5000000/1230 = 4065; T_la = 62 + 0.
      {5001, 349, 2000, 80, 0, 5000, 350, 1230, 62, 4065, 62},
      // 1500 exactly is its own row; 1501 the next {1800, 1193, 1220, 64}:
      // v = 1000000/1193 = 838; T_la = 10 + 10x1220/1000 = 22.
      {1000, 400, 1501, 10, 10, 1000, 400, 1193, 10, 838, 22},
      {500, 350, 0, 70, 0, 500, 350, 1000, 70, 500, 70},
      {500, 500, 65535, 56, 0, 500, 500, 1307, 56, 382, 56},
  };
  for (const Case& c : cases) {
    DimmThermal b{};
    const ThermalConstantsTerms t = CalcThermalConstants({0, 0, c.inlet, c.preheat, c.air, c.altitude, c.pitch}, 0x10, b);
    EXPECT_EQ(t.air, c.boundAir) << c.air;
    EXPECT_EQ(t.pitch, c.boundPitch) << c.pitch;
    EXPECT_EQ(t.altitudeCorrection, c.correction) << c.altitude;
    EXPECT_EQ(t.sysTempInlet, c.inletUsed) << c.altitude;
    EXPECT_EQ(t.correctedAir, c.v) << c.altitude;
    EXPECT_EQ(b.T_la, c.tla) << c.altitude;
  }
}

TEST(CalcThermalConstants, UnknownTypeAndSetsWithoutRegisterRows) {
  // An unknown key takes index 11 (set G): j 0 at the RAS settings: 16880 +
  // 82x1250/150 (683) + (-(-59x250/10 = -1475) x 637 - ((-59x62500/1000 =
  // -3687) + 1475 = -2212) x 137 = 939575 + 303044 = 1242619)/1000 (1242)
  // = 18805.
  DimmThermal g{};
  const ThermalConstantsTerms t = CalcThermalConstants(kRasSettings, 0x7F, g);
  EXPECT_FALSE(t.type.found);
  EXPECT_EQ(t.type.index, kWorstCaseTypeIndex);
  EXPECT_EQ(g.Psi_corr[0], 18805u);
  // Set I (key 0x07) has no register rows and the DRAM and sensor rows of
  // set A.
  DimmThermal i{}, a{};
  CalcThermalConstants(kRasSettings, 0x07, i);
  CalcThermalConstants(kRasSettings, 0x00, a);
  for (u32 j : {0u, 2u, 3u, 4u, 6u}) EXPECT_EQ(i.Psi_corr[j], 0u) << j;
  for (u32 j : {1u, 5u, 7u, 8u}) EXPECT_EQ(i.Psi_corr[j], a.Psi_corr[j]) << j;
}

// The first DIMM's block at share 26 with the raw card E constants above.
DimmThermal FirstDimmAt26() {
  DimmThermal b{};
  b.T_la = 68;
  const u32 psi[kPsiTerms] = {31447, 6807, 4216, 4288, 12027, 4490, 346, 486, 293};
  std::memcpy(b.Psi_corr, psi, sizeof psi);
  b.RegPower = 1024;
  b.DramPower = 5796;
  b.OtherPower = 512;
  b.Neighbour1 = 0x01;  // DDR channel 0, slot 1
  b.Neighbour2 = 0x02;  // DDR channel 1, slot 0
  return b;
}

TEST(PredictDimmTemperature, ZeroOneAndTwoNeighbours) {
  // 544 + (31447x1024 + 4216x5796 + 346 x nb / 2) / 62500 and so on, nb =
  // (1024 + 5796 + 512) x n = 7332 n:
  //  n 0: reg 56637664/62500 = 906 -> 1450; DRAM (6807x5796 + 4288x1024 =
  //       43844284) 701 -> 1245; sensor (12027x1024 + 4490x5796 =
  //       38339688) 613 -> 1157
  //  n 1: reg + 1268436 -> 926 -> 1470; DRAM + 1781676 -> 730 -> 1274;
  //       sensor + 1074138 -> 630 -> 1174
  //  n 2: reg + 2536872 -> 946 -> 1490; DRAM + 3563352 -> 758 -> 1302;
  //       sensor + 2148276 -> 647 -> 1191
  struct Case {
    const char* name;
    u16 n1, n2;
    u8 present;
    u32 neighbours;
    DimmTemperatures t;
  } cases[] = {
      {"no neighbour words", 0xFFFF, 0xFFFF, 0xFF, 0, {1450, 1245, 1157}},
      {"neighbour slots empty", 0x01, 0x02, 0x01, 0, {1450, 1245, 1157}},
      {"one present", 0x01, 0x02, 0x02, 1, {1470, 1274, 1174}},
      {"the other present", 0x01, 0x02, 0x04, 1, {1470, 1274, 1174}},
      {"both present", 0x01, 0x02, 0x07, 2, {1490, 1302, 1191}},
      {"SMI channel 1 neighbour", 0x11, 0xFFFF, 0x20, 1, {1470, 1274, 1174}},
      {"SMI channel 1 neighbour, only channel 0 filled", 0x11, 0xFFFF, 0x0F, 0, {1450, 1245, 1157}},
      {"no SMI channel 2 or DDR channel 2", 0x21, 0x05, 0xFF, 0, {1450, 1245, 1157}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DimmThermal b = FirstDimmAt26();
    b.Neighbour1 = c.n1;
    b.Neighbour2 = c.n2;
    EXPECT_EQ(PresentNeighbours(b, c.present), c.neighbours);
    const DimmTemperatures t = PredictDimmTemperature(b, c.present);
    EXPECT_EQ(t.regTemp, c.t.regTemp);
    EXPECT_EQ(t.dramTemp, c.t.dramTemp);
    EXPECT_EQ(t.sensorTemp, c.t.sensorTemp);
  }
}

TEST(PredictDimmTemperature, HotCapsAndNeverWraps) {
  // Full share of the first DIMM (register 1062, DRAMs 27864): reg 544 +
  // (31447x1062 + 4216x27864 = 150871338)/62500 (2413) = 2957 -> 2047.
  DimmThermal b = FirstDimmAt26();
  b.RegPower = 1062;
  b.DramPower = 27864;
  EXPECT_EQ(PredictDimmTemperature(b, 0).regTemp, 2047);
  // A rise of 2^32 + 1000000: 67124489 x 64 = 4295967296. Summed in 32
  // bits it would leave 1000000 (16, a reading of 560); it caps instead.
  DimmThermal w{};
  w.T_la = 68;
  w.Psi_corr[kPsiRegFromReg] = 67124489;
  w.RegPower = 64;
  EXPECT_EQ(PredictDimmTemperature(w, 0).regTemp, 2047);
  // Extreme values everywhere still cap.
  DimmThermal x{};
  std::memset(x.Psi_corr, 0xFF, sizeof x.Psi_corr);
  x.RegPower = x.DramPower = x.OtherPower = 0xFFFFFFFF;
  x.Neighbour1 = 0x01;
  x.Neighbour2 = 0x02;
  const DimmTemperatures t = PredictDimmTemperature(x, 0x06);
  EXPECT_EQ(t.regTemp, 2047);
  EXPECT_EQ(t.dramTemp, 2047);
  EXPECT_EQ(t.sensorTemp, 2047);
}

// A block whose register power alone sets the temperatures: no DRAMs
// (numDram 0), register power = bw x 42 / 256 + idle at DDR3-1333, T_la 0.
DimmThermal RegisterOnly(u32 idle, u32 psiReg, u32 psiDramFromReg, u32 psiSensor, u16 tcase) {
  DimmThermal b{};
  b.RegIdlePower = idle;
  b.CorePowerScale = 100;
  b.Psi_corr[kPsiRegFromReg] = psiReg;
  b.Psi_corr[kPsiDramFromReg] = psiDramFromReg;
  b.Psi_corr[kPsiSensorFromReg] = psiSensor;
  b.DramTcaseMax = tcase;
  b.Neighbour1 = b.Neighbour2 = kNoNeighbour;
  return b;
}

TEST(BisectDimmBandwidth, SearchesByHand) {
  struct Case {
    const char* name;
    DimmThermal block;
    u16 bandwidth;
    bool tooHot;
    u32 evaluations;
    u16 critical;
    u32 regPower;
  } cases[] = {
      // Register temperature = its power (Psi 62500): 1970 + bw x 42 / 256
      // reaches 2000 from bw 183 (7686/256 = 30; 182: 7644/256 = 29). Mids
      // 141 198 169 183 176 179 181 182 182: share 182, register 1999,
      // sensor 31250 x 1999 / 62500 = 999; critical 999 + min(2000 - 1999,
      // 1360 - 0) = 1000.
      {"register limit", RegisterOnly(1970, 62500, 0, 31250, 1360), 182, false, 9, 1000, 1999},
      // DRAM temperature = register power, limit 1520: same threshold;
      // sensor 0, critical 0 + min(2000 - 0, 1520 - 1519) = 1.
      {"DRAM limit", RegisterOnly(1490, 0, 62500, 0, 1520), 182, false, 9, 1, 1519},
      // Cool everywhere: mids 141 198 227 241 248 252 254 255 255; register
      // 255x42/256 = 41 + 100 = 141, sensor 31250x141/62500 = 70; critical
      // 70 + min(1859, 1360) = 1430.
      {"cool", RegisterOnly(100, 62500, 0, 31250, 1360), 255, false, 9, 1430, 141},
      // Cool with a high case limit: sensor 125000x141/62500 = 282, + 1859 =
      // 2141, kept at 2047.
      {"critical capped", RegisterOnly(100, 62500, 0, 125000, 2047), 255, false, 9, 2047, 141},
      // Hot everywhere: mids 141 83 54 40 33 29 27 26; share 26, register
      // 26x42/256 = 4 + 2100; critical fixed at 1200 ...
      {"too hot", RegisterOnly(2100, 62500, 0, 0, 1360), 26, true, 8, 1200, 2104},
      // ... or 1360 for a case limit above 1360.
      {"too hot, extended", RegisterOnly(2100, 62500, 0, 0, 1520), 26, true, 8, 1360, 2104},
      // No case limit: every DRAM temperature is over it.
      {"no case limit", RegisterOnly(100, 0, 0, 0, 0), 26, true, 8, 1200, 104},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandwidthSearch r{};
    ASSERT_TRUE(BisectDimmBandwidth(kDdr1333Idle, c.block, 0, r));
    EXPECT_EQ(r.bandwidth, c.bandwidth);
    EXPECT_EQ(r.tooHot, c.tooHot);
    EXPECT_EQ(r.evaluations, c.evaluations);
    EXPECT_EQ(c.block.MtsCritical, c.critical);
    EXPECT_EQ(c.block.RegPower, c.regPower);  // the powers of the final share
  }
}

TEST(BisectDimmBandwidth, RealDimmEndsAtTheLastCoolShare) {
  // The first DIMM with raw card E constants and both neighbours present:
  // cool at 26 (register 1490, DRAM 1302 against 1360), far over at 256.
  // The share found is cool and the next one is not.
  DimmThermal b{};
  ASSERT_TRUE(CalcStaticPower(kDdr1333Idle, k2Rx4_1Gb, b));
  CalcThermalConstants(kRasSettings, 0x10, b);
  b.DramTcaseMax = 1360;
  b.Neighbour1 = 0x01;
  b.Neighbour2 = 0x02;
  BandwidthSearch r{};
  ASSERT_TRUE(BisectDimmBandwidth(kDdr1333Idle, b, 0x07, r));
  EXPECT_FALSE(r.tooHot);
  EXPECT_GT(r.bandwidth, 26);
  EXPECT_LT(r.bandwidth, 255);
  const DimmTemperatures at = PredictDimmTemperature(b, 0x07);
  EXPECT_LT(at.regTemp, REG_TJ_MAX);
  EXPECT_LT(at.dramTemp, 1360);
  EXPECT_EQ(b.MtsCritical, at.sensorTemp + std::min<u32>(REG_TJ_MAX - at.regTemp, 1360 - at.dramTemp));
  DimmThermal next = b;
  ASSERT_TRUE(CalcDynamicPower(kDdr1333Idle, next, static_cast<u16>(r.bandwidth + 1), kPeakBandwidth));
  const DimmTemperatures over = PredictDimmTemperature(next, 0x07);
  EXPECT_TRUE(over.regTemp >= REG_TJ_MAX || over.dramTemp >= 1360);
}

TEST(BisectDimmBandwidth, RefusesABranchWithoutTimes) {
  DimmThermal b = RegisterOnly(100, 62500, 0, 0, 1360);
  b.MtsCritical = 777;
  BandwidthSearch r{};
  EXPECT_FALSE(BisectDimmBandwidth({3, true, 12, 0, 393, 880}, b, 0, r));
  EXPECT_EQ(b.MtsCritical, 777);
}

TEST(CommonDimmBw, SmallestShareOfTheBranch) {
  const u16 none[1] = {0};
  EXPECT_EQ(CommonDimmBw(none, 0), 0);
  const u16 one[] = {255};
  EXPECT_EQ(CommonDimmBw(one, 1), 255);
  const u16 four[] = {255, 182, 26, 200};
  EXPECT_EQ(CommonDimmBw(four, 4), 26);
}

}  // namespace
}  // namespace sillet
