// The DIMM checks' arithmetic on SPD images: which DIMMs a branch accepts,
// the technology and rank size of a DIMM, the rank mapping bytes and the
// DIMM population register value.
#include <gtest/gtest.h>

#include "DimmSpdSamples.h"
#include "mrc/dimm/DimmRules.h"
#include "mrc/dimm/TechnologyTable.h"

using namespace sillet;
using dimm_samples::Spd;

namespace {

struct SpdEdit {
  int at;
  int value;
};

Spd Edited(Spd spd, std::initializer_list<SpdEdit> edits) {
  for (const SpdEdit& e : edits) spd[e.at] = static_cast<uint8_t>(e.value);
  return spd;
}

}  // namespace

TEST(DimmRules, ClassifiesModulesByTypeOrganisationAndClock) {
  struct Case {
    const char* what;
    Spd spd;
    DimmVerdict verdict;
    u8 tck;
  };
  const Spd a = dimm_samples::DimmA();
  const Case cases[] = {
      {"DIMM A", a, DimmVerdict::Accepted, 12},
      {"DIMM B", dimm_samples::DimmB(), DimmVerdict::Accepted, 15},
      {"quad rank", dimm_samples::DimmD(), DimmVerdict::Accepted, 12},
      {"unbuffered", Edited(a, {{3, 0x02}}), DimmVerdict::NotRegistered, 12},
      {"load reduced", Edited(a, {{3, 0x0B}}), DimmVerdict::NotRegistered, 12},
      {"unbuffered and not DDR3", Edited(a, {{3, 0x02}, {2, 0x08}}), DimmVerdict::NotRegistered, 12},
      {"DDR2", Edited(a, {{2, 0x08}}), DimmVerdict::Unusable, 12},
      {"three ranks", Edited(a, {{7, 0x10}}), DimmVerdict::Unusable, 12},
      {"no ECC", Edited(a, {{8, 0x03}}), DimmVerdict::Unusable, 12},
      {"time base 1/4 ns", Edited(a, {{11, 4}}), DimmVerdict::Unusable, 12},
      {"tCKmin 31", Edited(a, {{12, 31}}), DimmVerdict::Unusable, 31},
      {"tCKmin 30", Edited(a, {{12, 30}}), DimmVerdict::Accepted, 30},
      // A 1/16 ns time base: 1.5 ns is 24 units, read as 12 eighths.
      {"1/16 ns, 1.5 ns", Edited(a, {{11, 16}, {12, 24}}), DimmVerdict::Accepted, 12},
      {"1/16 ns, 1.875 ns rounds up", Edited(a, {{11, 16}, {12, 29}}), DimmVerdict::Accepted, 15},
      {"1/16 ns, 3.875 ns", Edited(a, {{11, 16}, {12, 62}}), DimmVerdict::Unusable, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DimmTckMin(c.spd.data()), c.tck);
    EXPECT_EQ(ClassifyDimm(c.spd.data()), c.verdict);
  }
}

TEST(DimmRules, RawCardsZeroToEightAnd21AreSupported) {
  for (int card = 0; card < 32; ++card) {
    SCOPED_TRACE(card);
    EXPECT_EQ(RawCardSupported(static_cast<u8>(card | 0x80)), card <= 8 || card == 21);
  }
}

TEST(DimmRules, MatchesTheDramTechnologyAndSizesTheRanks) {
  struct Case {
    const char* what;
    Spd spd;
    u8 tech;      // kNoTechnology: refused
    u8 rankSize;  // 256 MB units, one rank of one DIMM
  };
  const Spd a = dimm_samples::DimmA();
  const Case cases[] = {
      {"A: 1 Gbit x4", a, 3, 8},
      {"B: 2 Gbit x4", dimm_samples::DimmB(), 5, 16},
      {"C: 2 Gbit x8", dimm_samples::DimmC(), 4, 8},
      {"D: 2 Gbit x4 quad rank", dimm_samples::DimmD(), 5, 16},
      {"E: 512 Mbit x8", dimm_samples::DimmE(), 0, 2},
      {"4 Gbit x4", Edited(a, {{4, 0x04}, {5, 0x22}}), 7, 32},
      {"4 Gbit x8", Edited(a, {{4, 0x04}, {5, 0x21}, {7, 0x09}}), 6, 16},
      {"8 Gbit", Edited(a, {{4, 0x05}}), kNoTechnology, 0},
      {"16 banks", Edited(a, {{4, 0x12}}), kNoTechnology, 0},
      {"x16 devices", Edited(a, {{7, 0x0A}}), kNoTechnology, 0},
      {"1 Gbit with 13 rows", Edited(a, {{5, 0x0A}}), kNoTechnology, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u8 tech = FindTechnology(&kTechnologyTable[0][0], c.spd.data());
    ASSERT_EQ(tech, c.tech);
    if (tech == kNoTechnology) continue;
    const u8* e = kTechnologyTable[tech];
    EXPECT_EQ(RankSize(e[kTechDensity] | (e[kTechDensity + 1] << 8), 8u << (c.spd[8] & 7), e[kTechWidth]),
              c.rankSize);
  }
}

TEST(DimmRules, RankSizeIsTheLowByteOfTheRankInQuarterGigabytes) {
  struct Case {
    u32 density, bus, width;
    u8 size;
  };
  const Case cases[] = {
      {8, 64, 4, 16},    // 2 Gbit x4: 4 GB ranks
      {16, 64, 4, 32},   // 4 Gbit x4: 8 GB
      {2, 64, 8, 2},     // 512 Mbit x8: 512 MB
      {16, 128, 4, 64},
      {128, 64, 4, 0},   // 64 GB: 256 units do not fit the byte
      {16, 64, 0, 0},    // no device width: nothing, not a division by zero
  };
  for (const Case& c : cases) EXPECT_EQ(RankSize(c.density, c.bus, c.width), c.size) << c.density;
}

TEST(DimmRules, RankMappingBytes) {
  struct Case {
    bool quad;
    u8 slot, rank, ranks;
    bool x4;
    u8 slotsInUse;
    RankMapping m;  // m1, m2, m3, m5, m7, m10, m11, m12
  };
  const Case cases[] = {
      // No quad-rank DIMM on the channel.
      {false, 0, 0, 2, true, 2, {0, 0, 0, 0, 0, 0, 0, 0}},
      {false, 0, 1, 2, true, 2, {0, 1, 2, 1, 1, 1, 1, 0}},
      {false, 1, 0, 2, true, 2, {0, 2, 1, 4, 2, 4, 4, 1}},
      {false, 1, 1, 2, false, 2, {0, 3, 3, 5, 3, 5, 5, 1}},
      // A quad-rank DIMM alone on its channel.
      {true, 0, 0, 4, true, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
      {true, 0, 1, 4, true, 1, {0, 1, 1, 1, 0, 1, 1, 0}},
      {true, 0, 2, 4, true, 1, {0, 2, 2, 2, 1, 2, 2, 2}},
      {true, 0, 3, 4, false, 1, {0, 3, 3, 3, 1, 3, 3, 0}},
      // Two DIMMs on a channel with a quad-rank DIMM: ranks share.
      {true, 1, 3, 4, true, 2, {1, 3, 3, 7, 3, 7, 5, 3}},
      {true, 1, 1, 2, false, 2, {1, 2, 2, 5, 3, 5, 4, 1}},
      {true, 1, 0, 1, false, 2, {0, 2, 2, 4, 2, 4, 4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quad " << c.quad << " slot " << int(c.slot) << " rank " << int(c.rank));
    const RankMapping m = ComputeRankMapping(c.quad, c.slot, c.rank, c.ranks, c.x4, c.slotsInUse);
    const u8 got[8] = {m.m1, m.m2, m.m3, m.m5, m.m7, m.m10, m.m11, m.m12};
    const u8 want[8] = {c.m.m1, c.m.m2, c.m.m3, c.m.m5, c.m.m7, c.m.m10, c.m.m11, c.m.m12};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << "byte " << i;
  }
  // Physical rank code: rank bit 0 above the slot bit.
  EXPECT_EQ(PhysicalRankCode(0, 0), 0);
  EXPECT_EQ(PhysicalRankCode(1, 0), 1);
  EXPECT_EQ(PhysicalRankCode(0, 1), 2);
  EXPECT_EQ(PhysicalRankCode(1, 3), 3);
  EXPECT_EQ(PhysicalRankCode(0, 2), 0);
}

TEST(DimmRules, DimmPopulationRegister) {
  struct Case {
    u32 usable;
    u8 positions;
    u32 value;
  };
  const Case cases[] = {
      {1, 0x1, 0x8001},  // one DIMM at DDR 0 slot 0
      {2, 0x5, 0x9003},  // slot 0 of both DDR channels: positions 0 and 2 -> bits 0 and 1
      {2, 0x3, 0x9005},  // both slots of DDR 0: positions 0 and 1 -> bits 0 and 2
      {4, 0xF, 0xB00F},
      {3, 0x8, 0xA008},
  };
  for (const Case& c : cases) EXPECT_EQ(DimmPopulationValue(c.usable, c.positions), c.value) << c.usable;
}
