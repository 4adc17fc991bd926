// The pure rules of the frequency and voltage decision and of the
// workaround word, on tables of cases.
#include <gtest/gtest.h>

#include "platform/VoltageRules.h"
#include "platform/WorkaroundWord.h"

namespace sillet {
namespace {

TEST(FrequencyClass, FromTckMinAndTheClassSoFar) {
  struct Case {
    u8 tck, current, expected;
  } cases[] = {
      {10, 0xFF, kFreqClass1067},  // DDR3-1600 part: no faster class here
      {12, 0xFF, kFreqClass1067},  // DDR3-1333 counts as 1067
      {15, 0xFF, kFreqClass1067},  // DDR3-1067
      {16, 0xFF, kFreqClass800},   // just slower than 1067
      {20, 0xFF, kFreqClass800},   // DDR3-800
      {21, 0xFF, 0xFF},            // slower than 800: no class, the limit stays
      {21, kFreqClass978, kFreqClass978},
      {12, kFreqClass800, kFreqClass800},  // never raises what another DIMM set
      {20, kFreqClass1067, kFreqClass800},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrequencyClassOfTckMin(c.tck, c.current), c.expected) << "tCKmin " << int(c.tck) << " from " << int(c.current);
}

TEST(FrequencyClass, FromTheProcessorRatio) {
  struct Case {
    u32 reg;
    u8 expected;
  } cases[] = {
      {18u << 24, kFreqClass800},  {22u << 24, kFreqClass978}, {24u << 24, kFreqClass1067},
      {20u << 24, 0xFF},           {0x18000014, kFreqClass1067},  // bits 23:0 do not count
      {0x80000000u | 18u << 24, kFreqClass800},                  // bit 31 is not part of the ratio
  };
  for (const Case& c : cases) EXPECT_EQ(FrequencyClassOfRatio(c.reg), c.expected) << std::hex << c.reg;
}

TEST(VoltageFlags, FromSpdByte6ProcessorAndRisers) {
  struct Case {
    u8 byte6;
    bool westmere, restricted;
    u8 expected;
  } cases[] = {
      {0x00, true, false, kVoltageNeeds1v5},     // 1.5 V only
      {0x02, true, false, kVoltageLowest1v35},   // 1.5 V and 1.35 V
      {0x03, true, false, kVoltageLowest1v35},   // 1.35 V only
      {0x06, true, false, kVoltageLowest1v25},   // down to 1.25 V
      {0x02, false, false, kVoltageNeeds1v5},    // the older processor runs 1.5 V
      {0x02, true, true, kVoltageNeeds1v5},      // a restricted riser forces 1.5 V
      {0x01, true, false, kVoltageNeeds1v5},     // neither: counts as needing 1.5 V
  };
  for (const Case& c : cases)
    EXPECT_EQ(VoltageFlagsOfSpd(c.byte6, c.westmere, c.restricted), c.expected)
        << "byte 6 " << int(c.byte6) << " westmere " << c.westmere << " restricted " << c.restricted;
}

TEST(VoltageFlags, RiserRestrictionNeedsAPresentRiserWithItsBitClear) {
  EXPECT_EQ(RiserVoltageRestriction(0xFF, 0x00), 0x00);  // nothing restricted
  EXPECT_EQ(RiserVoltageRestriction(0xFE, 0x00), 0x01);  // riser 0 restricted and present
  EXPECT_EQ(RiserVoltageRestriction(0xFE, 0x01), 0x00);  // restricted but absent
  EXPECT_EQ(RiserVoltageRestriction(0x00, 0xF0), 0x0F);
}

TEST(VoltageDecision, SetupChoiceAndCmos) {
  struct Case {
    u8 flags, cmos;
    u8 cmos_after, choice;
    VoltageReason reason;
  } cases[] = {
      // Every DIMM low voltage, setup on Auto: 1.35 V, bits 5:4 = 11.
      {kVoltageLowest1v35, 0x00, 0x30, kVoltageChoice1v35, VoltageReason::AutoLowVoltage},
      {kVoltageLowest1v25 | kVoltageLowest1v35, 0x08, 0x38, kVoltageChoice1v35, VoltageReason::AutoLowVoltage},
      // Setup asked for 1.5 V (bits 7:6 = 01): kept.
      {kVoltageLowest1v35, 0x40, 0x70, kVoltageChoice1v5, VoltageReason::SetupAsked1v5},
      // Setup asked for 1.35 V (10): honoured when every DIMM can.
      {kVoltageLowest1v35, 0x80, 0xB0, kVoltageChoice1v35, VoltageReason::AutoLowVoltage},
      // One DIMM needs 1.5 V: 1.5 V, bits 5:4 = 01, setup back to Auto.
      {kVoltageNeeds1v5 | kVoltageLowest1v35, 0x80, 0x10, kVoltageChoice1v5, VoltageReason::NotSupported},
      {kVoltageNeeds1v5, 0xFF, 0x1F, kVoltageChoice1v5, VoltageReason::NotSupported},
  };
  for (const Case& c : cases) {
    const VoltageDecision d = DecideMemoryVoltage(c.flags, c.cmos);
    EXPECT_EQ(d.cmos5C, c.cmos_after) << "flags " << int(c.flags) << " cmos " << int(c.cmos);
    EXPECT_EQ(d.choice, c.choice) << "flags " << int(c.flags) << " cmos " << int(c.cmos);
    EXPECT_EQ(d.reason, c.reason) << "flags " << int(c.flags) << " cmos " << int(c.cmos);
  }
}

WorkaroundInput Input(u8 socket, u8 mirror, u8 hemisphere, u8 stepping, bool nehalem, u32 options = 0) {
  WorkaroundInput in = {};
  in.socket = socket;
  in.mirrorRequest = mirror;
  in.hemisphere = hemisphere;
  for (int p = 0; p < 4; ++p) in.masters[p] = in.slaves[p] = 0xFF;
  in.steppingCode = stepping;
  in.nehalem = nehalem;
  in.options = options;
  return in;
}

TEST(WorkaroundWord, MirrorPairs) {
  WorkaroundInput hemi = Input(1, 3, 1, 0x11, false);
  EXPECT_FALSE(MirrorPairHits(hemi));  // no pair
  hemi.masters[1] = 0;
  hemi.slaves[1] = 1;
  EXPECT_TRUE(MirrorPairHits(hemi));  // any pair below 4 in hemisphere mode
  hemi.mirrorRequest = 0;
  EXPECT_FALSE(MirrorPairHits(hemi));  // no request: no hit

  WorkaroundInput inter = Input(1, 4, 0, 0x11, false);
  inter.masters[0] = 0;  // socket 0 branch 0
  inter.slaves[0] = 2;   // socket 1 branch 0
  EXPECT_TRUE(MirrorPairHits(inter));  // one end on socket 1
  inter.socket = 2;
  EXPECT_FALSE(MirrorPairHits(inter));  // neither end on socket 2
  inter.socket = 0;
  inter.slaves[0] = 1;  // both ends on socket 0: intra-socket
  EXPECT_FALSE(MirrorPairHits(inter));
  inter.slaves[0] = 8;  // out of range
  EXPECT_FALSE(MirrorPairHits(inter));
}

TEST(WorkaroundWord, Words) {
  struct Case {
    const char* name;
    WorkaroundInput in;
    bool hit;
    u32 hub94;
    u32 expected;
  } cases[] = {
      {"no mirror, later type", Input(0, 0, 1, 0x11, false), false, 0, 0},
      {"no mirror, option bit 26", Input(0, 0, 1, 0x11, false, 1u << 26), false, 0, kWorkaroundRing0Pcsr},
      {"mirror, later type", Input(0, 3, 1, 0x11, false), false, 0, kWorkaroundMirrorPatch | kWorkaroundMirrorLater},
      {"mirror, older type C0", Input(0, 3, 1, 5, true), false, 0, kWorkaroundMirrorPatch},
      {"mirror, older type D0", Input(0, 3, 1, 6, true), false, 0, kWorkaroundMirrorPatch | kWorkaroundMirrorLater},
      {"hub bit 1, first later stepping, bit 3", Input(0, 0, 1, 0x10, false), false, 0xA, kWorkaroundEarlyStep | kWorkaroundMirrorLater},
      {"hub bit 1, first later stepping", Input(0, 0, 1, 0x10, false), false, 0x2, kWorkaroundMirrorPatch | kWorkaroundMirrorLater},
      {"hub bit 1, other stepping", Input(0, 0, 1, 0x11, false), false, 0x2, kWorkaroundMirrorLater},
      {"older type ignores the hub", Input(0, 0, 1, 6, true), false, 0x2, 0},
      {"inter-socket hit without stepping", Input(0, 4, 0, 0, true), true, 0, kWorkaroundMirrorPatch},
  };
  for (const Case& c : cases) EXPECT_EQ(WorkaroundWordOf(c.in, c.hit, c.hub94), c.expected) << c.name;
}

TEST(WorkaroundWord, HubMirrorBits) {
  struct Case {
    const char* name;
    WorkaroundInput in;
    bool hit;
    u32 hub, expected;
  } cases[] = {
      {"hemisphere, no mirror, bit 0 clear: kept", Input(0, 0, 1, 0x11, false), false, 0x6, 0x6},
      {"bit 0 set clears 2:1", Input(0, 0, 1, 0x11, false), false, 0x7, 0x1},
      {"mirror clears 2:1", Input(0, 3, 1, 0x11, false), false, 0x6, 0x0},
      {"not hemisphere clears 2:1", Input(0, 0, 0, 0x11, false), false, 0xE, 0x8},
      {"hit with a mirror clears bit 0", Input(0, 3, 1, 0x11, false), true, 0x7, 0x0},
  };
  for (const Case& c : cases) EXPECT_EQ(HubMirrorBits(c.hub, c.hit, c.in), c.expected) << c.name;
}

}  // namespace
}  // namespace sillet
