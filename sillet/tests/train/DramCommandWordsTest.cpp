// What the DRAMs and the register receive: MR0/MR1/MR2 values, the command
// address of MRS and control words, and the control word lists of the
// register parts with known fixes.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "mrc/train/ModeRegisterValues.h"
#include "mrc/train/RegisterControlWords.h"

namespace {

using namespace sillet;

TEST(ModeRegisters, Mr0CasLatencyWriteRecoveryAndPowerDownExit) {
  struct Case {
    u8 frequency;
    u16 nCL;
    bool timingMode1;
    u16 expected;
  };
  const Case cases[] = {
      {0, 5, false, 0x1100 | 0x400 | 0x10},   // DDR3-800 CL5: WR 6
      {0, 6, true, 0x0100 | 0x400 | 0x20},    // timing mode 1: slow exit, bit 12 clear
      {1, 7, false, 0x1100 | 0x800 | 0x30},   // DDR3-978: WR 8, not 7 (15 ns at 2.045 ns)
      {2, 7, false, 0x1100 | 0x800 | 0x30},   // DDR3-1067: WR 8
      {2, 11, false, 0x1100 | 0x800 | 0x70},  // CL 11: the last of the low encoding
      {3, 12, false, 0x1100 | 0xA00 | 0x04},  // CL 12: bit 2 set, bits 6:4 = 0
      {4, 14, false, 0x1100 | 0xC00 | 0x24},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Mr0Value(c.frequency, c.nCL, c.timingMode1), c.expected)
        << "frequency " << int(c.frequency) << " nCL " << c.nCL;
}

TEST(ModeRegisters, WriteRecoveryCoversFifteenNanosecondsAtEveryFrequency) {
  // MR0 bits 11:9 -> WR clocks (JEDEC: 1 5, 2 6, 3 7, 4 8, 5 10, 6 12).
  const int wrClocks[8] = {0, 5, 6, 7, 8, 10, 12, 0};
  const double tckNs[5] = {2.5, 2.045, 1.875, 1.5, 1.25};  // slowest tCK of each index
  for (u8 f = 0; f < 5; ++f) {
    const int wr = wrClocks[(Mr0WriteRecovery(f) >> 9) & 7];
    EXPECT_GE(wr * tckNs[f], 15.0) << "frequency index " << int(f);
  }
}

TEST(ModeRegisters, Mr1AndMr2) {
  EXPECT_EQ(Mr1Value(0x204, true, false), 0x206);
  EXPECT_EQ(Mr1Value(0x44, false, false), 0x846);  // x8: TDQS
  EXPECT_EQ(Mr1Value(0, true, true), 0x00A);       // additive latency
  struct Case {
    u16 cwl, rttWr;
    u8 thermal, refresh;
    u16 expected;
  };
  const Case cases[] = {
      {5, 0, 0, 0, 0x00},
      {6, 0, 0, 0, 0x08},            // CWL 6: bits 5:3 = 1
      {8, 0x400, 0, 0, 0x418},
      {7, 0x200, 4, 4, 0x250},       // auto self refresh wins over extended temperature
      {7, 0, 0, 4, 0x90},            // extended temperature self refresh
      {7, 0, 2, 2, 0x10},            // other bits of either: nothing
  };
  for (const Case& c : cases) EXPECT_EQ(Mr2Value(c.cwl, c.rttWr, c.thermal, c.refresh), c.expected) << c.cwl;
}

// Decodes a command address word the way the DRAM and register see it.
struct Decoded {
  u32 a;   // A15:A0
  u32 ba;  // BA2:BA0
};
Decoded Decode(u32 word) { return {word >> 16, word & 7}; }

TEST(CommandAddress, ControlWordNumberAndValueLandOnTheirPins) {
  for (u8 rc = 0; rc < 16; ++rc)
    for (u8 value = 0; value < 16; ++value) {
      const Decoded d = Decode(RcAddress(value, rc));
      const u32 number = (d.a & 7) | ((d.ba >> 2) << 3);
      const u32 data = ((d.a >> 3) & 3) | ((d.ba & 3) << 2);
      ASSERT_EQ(number, rc) << int(rc) << "/" << int(value);
      ASSERT_EQ(data, value) << int(rc) << "/" << int(value);
      ASSERT_EQ(d.a & ~0x1Fu, 0u);
      ASSERT_EQ(RcAddress(value, rc) & 0xFFF8u, 0u);
    }
  EXPECT_EQ(MrsAddress(0x1A70, 0), 0x1A700000u);
  EXPECT_EQ(MrsAddress(0x0206, 1), 0x02060001u);
}

using Words = std::vector<std::pair<int, int>>;
Words List(const RegisterPart& p) {
  const ControlWordList l = RegisterControlWords(p);
  Words out;
  for (u32 i = 0; i < l.Count; ++i) out.push_back({l.Words[i].Rc, l.Words[i].Value});
  return out;
}

TEST(RegisterControlWords, PartsAndFixesInOrder) {
  struct Case {
    const char* name;
    RegisterPart part;
    Words expected;
  };
  // Id, revision, raw card, SPD 7, SPD 70, SPD 71, ranks, frequency, setup 0x5E.
  const Case cases[] = {
      {"plain register, raw card 1, DDR3-800",
       {0x1234, 1, 1, 9, 0x50, 0x55, 2, 0, 0},
       {{0, 2}, {3, 5}, {4, 5}, {5, 5}, {9, 9}, {10, 0}}},
      {"raw card 0 adds RC1, faster frequency sets RC10",
       {0x1234, 1, 0, 9, 0x00, 0x00, 1, 2, 0},
       {{0, 2}, {1, 12}, {3, 0}, {4, 0}, {5, 0}, {9, 9}, {10, 1}}},
      {"raw card 5 adds RC8, setup bit 1 sets RC11",
       {0x1234, 1, 5, 9, 0xA0, 0x3C, 1, 1, 2},
       {{0, 2}, {3, 10}, {4, 12}, {5, 3}, {8, 10}, {9, 9}, {10, 1}, {11, 1}}},
      {"0xB300 revision 0x54 keeps RC0 at 0",
       {0xB300, 0x54, 1, 9, 0, 0, 1, 0, 0},
       {{0, 0}, {3, 0}, {4, 0}, {5, 0}, {9, 9}, {10, 0}}},
      {"0x3286 revision 4 is past the fix",
       {0x3286, 4, 1, 9, 0, 0, 1, 0, 0},
       {{0, 2}, {3, 0}, {4, 0}, {5, 0}, {9, 9}, {10, 0}}},
      {"0x9700 revision 25 at DDR3-1067",
       {0x9700, 25, 1, 9, 0, 0, 1, 2, 0},
       {{0, 2}, {3, 0}, {4, 0}, {5, 0}, {9, 9}, {10, 0}, {2, 1}, {7, 1}, {11, 12}, {12, 1}, {13, 7}, {15, 4}, {7, 0}}},
      {"0x9700 revision 22, SPD 7 = 24",
       {0x9700, 22, 1, 24, 0, 0, 2, 0, 0},
       {{0, 2}, {3, 0}, {4, 0}, {5, 0}, {9, 9}, {10, 0}, {3, 10}, {4, 5}, {5, 10}, {8, 12}}},
      {"0x9700 revision 22, SPD 7 = 25",
       {0x9700, 22, 1, 25, 0, 0, 2, 0, 0},
       {{0, 2}, {3, 0}, {4, 0}, {5, 0}, {9, 9}, {10, 0}, {3, 10}, {4, 10}, {5, 10}}},
      {"0xB304 revision 1, SPD 7 = 8",
       {0xB304, 1, 1, 8, 0, 0, 1, 0, 0},
       {{0, 0}, {3, 0}, {4, 0}, {5, 0}, {9, 9}, {10, 0}, {9, 1}, {5, 5}, {7, 8}, {12, 0}, {13, 10}, {14, 2}}},
      {"0xB304 revision 2, one rank: no RC9 fix",
       {0xB304, 2, 1, 8, 0, 0, 1, 0, 0},
       {{0, 0}, {3, 0}, {4, 0}, {5, 0}, {9, 9}, {10, 0}}},
      {"0xB304 revision 2, two ranks",
       {0xB304, 2, 1, 8, 0, 0, 2, 0, 0},
       {{0, 0}, {3, 0}, {4, 0}, {5, 0}, {9, 9}, {10, 0}, {9, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(List(c.part), c.expected) << c.name;
}

TEST(RegisterControlWords, RawCardsProgrammedThroughRankZeroOnly) {
  for (u8 card = 0; card < 32; ++card)
    EXPECT_EQ(RawCardProgramsRankZeroOnly(card), card == 7 || card == 16 || card == 17 || card == 19) << int(card);
}

}  // namespace
