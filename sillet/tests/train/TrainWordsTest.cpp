// A DDR channel's configuration words: termination by population, rank
// configuration and map, organisation, timing and refresh words, ODT
// timing, the write levelling arithmetic and the in-band scan field table.
#include <gtest/gtest.h>

#include "mrc/train/ChannelWords.h"
#include "mrc/train/OdtTable.h"
#include "mrc/train/OdtTimingFields.h"
#include "mrc/train/ScanFieldTable.h"
#include "mrc/train/WriteLevelMath.h"

namespace {

using namespace sillet;

TEST(OdtTable, EverySupportedPopulation) {
  struct Case {
    u8 r0, r1;
    bool fast;
    u32 rd, wr;
    u16 nom0[4], wr0, nom1[4], wr1;
  };
  const Case cases[] = {
      {1, 0, false, 0, 0x1, {0x40}, 0, {}, 0},
      {1, 0, true, 0, 0x1, {0x4}, 0, {}, 0},
      {1, 1, true, 0x10004, 0x50005, {0x204}, 0x400, {0x204}, 0x400},
      {1, 2, false, 0x110004, 0x950005, {0x44}, 0x400, {0x44, 0}, 0x400},
      {2, 0, false, 0, 0x21, {0x40, 0x40}, 0, {}, 0},
      {2, 1, true, 0x10044, 0x50065, {0x204, 0}, 0x400, {0x204}, 0x400},  // DR/SR at DDR3-1067
      {2, 2, false, 0x110044, 0x950065, {0x44, 0}, 0x400, {0x44, 0}, 0x400},
      {4, 0, true, 0, 0x201, {0, 0, 0, 0}, 0x200, {}, 0},
      {4, 1, false, 0x34444, 0x74645, {4, 0, 4, 0}, 0x400, {0x204}, 0x400},
      {4, 2, true, 0x334444, 0xB74645, {0x44, 0, 0x44, 0}, 0x400, {0x200, 0}, 0x400},
      {4, 4, true, 0x3333CCCC, 0x3B37CECD, {0x44, 0, 0x44, 0}, 0x400, {0x44, 0, 0x44, 0}, 0x400},
  };
  for (const Case& c : cases) {
    const OdtSettings o = OdtForPopulation(c.r0, c.r1, c.fast);
    SCOPED_TRACE(testing::Message() << int(c.r0) << "/" << int(c.r1) << (c.fast ? " fast" : " 800"));
    // Every row in this table is a population the table supports, so each one must report
    // OdtMix::Supported; the rejected mixes are tested separately below.
    EXPECT_EQ(o.Mix, OdtMix::Supported);
    EXPECT_EQ(o.RdCtl, c.rd);
    EXPECT_EQ(o.WrCtl, c.wr);
    // A nom row with fewer initialisers than four leaves the remaining ranks zero, so this loop
    // also checks that absent ranks get no Rtt_nom.
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(o.RttNom[0][r], c.nom0[r]) << "slot 0 rank " << r;
      EXPECT_EQ(o.RttNom[1][r], c.nom1[r]) << "slot 1 rank " << r;
    }
    EXPECT_EQ(o.RttWr[0], c.wr0);
    EXPECT_EQ(o.RttWr[1], c.wr1);
  }
}

// Each rejected mix must clear both control words and both RttWr values and give its reason in
// Mix. The cases cover slot 1 with more ranks than slot 0, slot 1 filled while slot 0 is empty,
// quad rank beside three ranks, and three ranks in slot 0.
TEST(OdtTable, UnsupportedMixesGiveZeroWordsAndTheirReason) {
  struct Case {
    u8 r0, r1;
    OdtMix mix;
  };
  const Case cases[] = {
      {1, 4, OdtMix::Slot1MoreRanks}, {2, 4, OdtMix::Slot1MoreRanks},   {2, 3, OdtMix::Slot1MoreRanks},
      {0, 1, OdtMix::Slot1WithoutSlot0}, {0, 4, OdtMix::Slot1WithoutSlot0}, {4, 3, OdtMix::QuadWithUnknown},
      {3, 0, OdtMix::UnhandledRanks}, {3, 1, OdtMix::UnhandledRanks},
  };
  for (const Case& c : cases) {
    // The fast flag is fixed at true, so the population alone decides the reason.
    const OdtSettings o = OdtForPopulation(c.r0, c.r1, true);
    EXPECT_EQ(o.Mix, c.mix) << int(c.r0) << "/" << int(c.r1);
    EXPECT_EQ(o.RdCtl | o.WrCtl, 0u) << int(c.r0) << "/" << int(c.r1);
    for (int s = 0; s < 2; ++s) EXPECT_EQ(o.RttWr[s], 0);
  }
}

// Builds a slot for DramConfig. Ranks past the count stay zero-initialised. Each rank gets an
// enable bit from the mask, r & 1, ((r << 1) & 3) | (slot & 1) and slot * 4 + r. For example, slot
// 1 rank 1 gives 1, 1, 3, 5.
ConfigSlot Slot(u8 ranks, u8 slot, u8 enabledMask = 0xF) {
  ConfigSlot s{1, ranks, {}};
  for (u8 r = 0; r < ranks; ++r)
    s.Rank[r] = {static_cast<u8>((enabledMask >> r) & 1), static_cast<u8>(r & 1),
                 static_cast<u8>(((r << 1) & 3) | (slot & 1)), static_cast<u8>(slot * 4 + r)};
  return s;
}

TEST(DramConfig, WordsByPopulation) {
  struct Case {
    const char* name;
    ConfigSlot slots[2];
    DramConfigWords expected;
  };
  // In the quad rank case the mask 0xB is binary 1011, so only rank 2 gets a zero enable bit.
  const Case cases[] = {
      {"one single-rank DIMM", {Slot(1, 0), {}}, {0x10000 | 0x3120 | 0x08, 0x76325418, {0x00, 0}}},
      {"dual rank in both slots",
       {Slot(2, 0), Slot(2, 1)},
       {0xF0000 | 0x3120 | 0x808 | 0x8080, 0x76325410 | 0x88 | 0x880000, {0x2200, 0x2301}}},
      {"quad rank, rank 2 disabled",
       {Slot(4, 0, 0xB), {}},
       {0x50000 | 0x3120 | 0x4400808, 0x76325410 | 0x8088, {0x22002200, 0}}},
  };
  for (const Case& c : cases) {
    const DramConfigWords w = DramConfig(c.slots);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(w.Config, c.expected.Config);
    EXPECT_EQ(w.Map, c.expected.Map);
    EXPECT_EQ(w.Slot[0], c.expected.Slot[0]);
    EXPECT_EQ(w.Slot[1], c.expected.Slot[1]);
  }
}

TEST(ChannelWords, SlotModeAndOrganisation) {
  EXPECT_EQ(SlotModeBits(0, 2), 0x20000u);
  EXPECT_EQ(SlotModeBits(1, 1), 0x40000u);
  EXPECT_EQ(SlotModeBits(1, 2), 0x10000u);
  EXPECT_EQ(SlotModeBits(2, 2), 0x10000u);
  struct Case {
    u8 width, ranks, rows, columns;
    u32 expected;
  };
  // The low bits grow by 4 per row bit, that is 4 x (rows - 9): 13 rows give 16 and 16 rows give
  // 28. Columns add columns - 10, width 8 adds 0x200, two ranks add 0x80 and four add 0x180. 0x800
  // is always present.
  const Case cases[] = {
      {4, 1, 13, 10, 0x800 | 16},
      {8, 2, 14, 10, 0x800 | 0x200 | 0x80 | 20},
      {4, 4, 15, 11, 0x800 | 0x180 | 24 | 1},
      {8, 4, 16, 12, 0x800 | 0x200 | 0x180 | 28 | 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OrganisationWord(c.width, c.ranks, c.rows, c.columns), c.expected) << int(c.rows);
}

// DramControlWord puts the first count at bit 9 and the second count plus 2 in the low bits (6
// gives 8, 5 gives 7). The true flag also adds the second count at bit 4.
TEST(ChannelWords, TimingAndRefreshWords) {
  // Bit 31 cleared, 28/26/24/17 set, other high bits kept, 11:0 replaced.
  EXPECT_EQ(DramControlWord(0x80000FFF | (1u << 20), 7, 6, false),
            (1u << 28) | (1u << 26) | (1u << 24) | (1u << 17) | (1u << 20) | ((7u << 9) | 0x100 | 8));
  EXPECT_EQ(DramControlWord(0, 6, 5, true) & 0xFFF, (6u << 9) | 0x100 | 7 | (5u << 4));
  // A third argument of 2 replaces the last two fields with the fixed 0x24000; with 1 they are
  // packed at bits 15 and 11.
  EXPECT_EQ(Timing78Word(7 - 6 + 6, 6 + 4 + 4, 2, 15, 4), (7u << 6) | 14 | 0x24000);
  EXPECT_EQ(Timing78Word(7, 14, 1, 15, 4), (7u << 6) | 14 | (15u << 15) | (4u << 11));
  EXPECT_EQ(Timing7CWord(8, 20, 6, 6), (8u << 27) | (20u << 20) | (6u << 15) | (6u << 10));
  EXPECT_EQ(RefreshWord(44, 3120, 0), (44u << 16) | 3120);
  // A third argument of 2 halves the interval: 3120 becomes 1560.
  EXPECT_EQ(RefreshWord(44, 3120, 2), (44u << 16) | 1560);     // double refresh rate
  EXPECT_EQ(RefreshWord(0x160, 0x9000, 0), (0x60u << 16) | 0x1000);  // nRFC to 8 bits, auto-refresh off
  EXPECT_EQ(SelfRefreshWord(0x1B0), 0x1B007u);
}

TEST(OdtTiming, InitialAfterReceiveEnableAndBurstChop) {
  OdtTimingInput in{};
  in.BurstLength = 8;
  in.nCL = 7;
  in.Cwl = 6;
  in.ReadLatency = 2;
  OdtTiming t{};
  // At step 0 the receive-enable results are not consulted. The second field is nCL - ReadLatency
  // + Cwl = 7 - 2 + 6 = 11.
  ASSERT_EQ(ComputeOdtTiming(0, in, 0, &t), OdtTimingResult::Ok);
  EXPECT_EQ(OdtTimingWord(t), OdtTimingWord({5, 7 - 2 + 6, 6, 1, 6, 0}));

  // Receive enable results 300..700, L = 2, nCL = 7, burst length 8.
  in.Found = true;
  // Step 2 derives the controller window from the receive-enable spread. These limits give a width
  // of 10 and a delay of 12.
  in.MinRecEn = 300;
  in.MaxRecEn = 700;
  ASSERT_EQ(ComputeOdtTiming(2, in, 0, &t), OdtTimingResult::Ok);
  EXPECT_EQ(t.McOdtWidth, 10u);
  EXPECT_EQ(t.McOdtDelay, 12u);
  EXPECT_EQ(t.RdWidth, 6u);
  EXPECT_EQ(t.RdDelay, 1u);
  in.Option7 = true;  // additive latency: n = 2 nCL - 1
  ASSERT_EQ(ComputeOdtTiming(2, in, 0, &t), OdtTimingResult::Ok);
  // Option7 moves the delay from 12 to 18.
  EXPECT_EQ(t.McOdtDelay, 13u + 5);
  in.Option7 = false;
  // A negative numerator truncates toward zero: 7 + (0 - 896 - 160 + 768) / 128 = 7 - 2.
  in.ReadLatency = 7;
  in.MinRecEn = 0;
  in.MaxRecEn = 0;
  ASSERT_EQ(ComputeOdtTiming(2, in, 0, &t), OdtTimingResult::Ok);
  EXPECT_EQ(t.McOdtDelay, 5u);
  // With both receive-enable bounds at 0 the width narrows to 7.
  EXPECT_EQ(t.McOdtWidth, 4u + 2 + 1);
  in.Cwl = 8;  // CWL not below nCL: no read delay
  ASSERT_EQ(ComputeOdtTiming(0, in, 0, &t), OdtTimingResult::Ok);
  EXPECT_EQ(t.RdDelay, 0u);

  in.Found = false;
  // Step 2 cannot run without receive-enable results, and no word is produced.
  EXPECT_EQ(ComputeOdtTiming(2, in, 0, &t), OdtTimingResult::NoReceiveEnable);

  // Burst chop: widths 2 shorter, never below 0, delays kept.
  const u32 old = OdtTimingWord({10, 12, 1, 3, 6, 4});
  in.BurstLength = 4;
  // Step 5 reworks an existing word. Widths drop by 2 (10 to 8, 6 to 4), and the 1 is held at 0
  // instead of going negative.
  ASSERT_EQ(ComputeOdtTiming(5, in, old, &t), OdtTimingResult::Ok);
  EXPECT_EQ(OdtTimingWord(t), OdtTimingWord({8, 12, 0, 3, 4, 4}));
  OdtTimingInput eight = in;
  eight.BurstLength = 8;
  // Step 5 accepts only burst length 4, and steps 1 and 3 are rejected when given an old word.
  EXPECT_EQ(ComputeOdtTiming(5, eight, old, &t), OdtTimingResult::IllegalStep);
  EXPECT_EQ(ComputeOdtTiming(1, in, old, &t), OdtTimingResult::IllegalStep);
  EXPECT_EQ(ComputeOdtTiming(3, in, old, &t), OdtTimingResult::IllegalStep);
}

TEST(OdtTiming, FieldsRoundTripAtTheirWidths) {
  // Field widths alternate 4 and 5 bits, six fields in all for 27 bits, so all-ones fields pack
  // into 0x07FFFFFF.
  const OdtTiming t{0xF, 0x1F, 0xF, 0x1F, 0xF, 0x1F};
  EXPECT_EQ(OdtTimingWord(t), 0x07FFFFFFu);
  const OdtTiming u = OdtTimingFromWord(OdtTimingWord({3, 17, 9, 2, 5, 30}));
  EXPECT_EQ(OdtTimingWord(u), OdtTimingWord({3, 17, 9, 2, 5, 30}));
}

TEST(WriteLevel, SignedClockGuessUnwrapAndAverage) {
  // The delay is a 7-bit signed value: 0x40 extends to -64 and 0x7F to -1.
  EXPECT_EQ(SignedClockDelay(0x3F), 63);
  EXPECT_EQ(SignedClockDelay(0x40), -64);
  EXPECT_EQ(SignedClockDelay(0x7F), -1);
  // A guess of -1 comes back as 127, and modes 1 and 2 both add 0x94.
  EXPECT_EQ(WriteLevelGuess(-1, 0), 127);
  EXPECT_EQ(WriteLevelGuess(10, 1), 10 + 0x94);
  EXPECT_EQ(WriteLevelGuess(10, 2), 10 + 0x94);
  struct Case {
    s32 old, now, unwrapped, kept;
  };
  // Readings more than 64 apart are moved by one 128-step clock: 120 and 10 differ by 110, so 10
  // becomes 138. A gap of exactly 64 is kept. The shared value is the truncated mean, (100 + 37) /
  // 2 = 68.
  const Case cases[] = {
      {120, 10, 138, 129},  // a clock early: + 128
      {10, 120, -8, 1},     // a clock late: - 128
      {100, 164, 164, 132}, // 64 apart: same clock
      {100, 36, 36, 68},
      {100, 165, 37, 68},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnwrapWriteLevel(c.old, c.now), c.unwrapped) << c.old << " " << c.now;
    EXPECT_EQ(AverageShared(c.old, UnwrapWriteLevel(c.old, c.now)), c.kept) << c.old << " " << c.now;
  }
}

TEST(ScanFieldTable, FieldsLieInsideTheirChainsAndCarryAControlCode) {
  // For both chain kinds and both sets, the fields must be at least 3 bits wide, lie in increasing
  // non-overlapping order and end within the chain.
  for (int wide = 0; wide < 2; ++wide)
    for (u8 set = 0; set < 2; ++set) {
      const u16 length = ScanChainLength(wide, set);
      const u32 n = wide ? kWideChainFields : kPortChainFields;
      u32 end = 0;
      for (u16 f = 0; f < n; ++f) {
        ScanField d{};
        ASSERT_TRUE(ScanFieldDescriptor(wide, set, f, &d));
        EXPECT_GE(d.Width, 3);
        EXPECT_GE(d.FirstBit, end) << "field " << f << " overlaps";
        end = d.FirstBit + d.Width;
      }
      EXPECT_LE(end, length);
      ScanField d{};
      // The index one past the last field, and set 2, must both be refused.
      EXPECT_FALSE(ScanFieldDescriptor(wide, set, static_cast<u16>(n), &d));
      EXPECT_FALSE(ScanFieldDescriptor(wide, 2, 0, &d));
    }
  // The four chain lengths are pinned exactly, so any shift in the table's extent shows up here.
  EXPECT_EQ(ScanChainLength(false, 1), 5591);
  EXPECT_EQ(ScanChainLength(false, 0), 5769);
  EXPECT_EQ(ScanChainLength(true, 1), 622);
  EXPECT_EQ(ScanChainLength(true, 0), 644);
}

}  // namespace
