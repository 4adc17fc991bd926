// The link steps' arithmetic on plain data: speed choice, strap bits, the
// board tables and their lookups, the clock ratio x and the register fields
// packed from them.
#include <gtest/gtest.h>

#include <numeric>

#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiLinkSteps.h"

namespace qpi_test {
namespace {

using namespace sillet;

TEST(LinkSpeed, RequestWithinWhatTheProcessorsSupport) {
  struct Case {
    u8 requested, supported, code;
    bool lowered;
  };
  const Case cases[] = {
      {4, 1, 1, false},  // fastest with ratio 22 at most: code 1, no warning
      {2, 1, 1, true},   // asked for more than supported: warning 2
      {7, 2, 2, false},  {0, 2, 0, false}, {1, 1, 1, false}, {1, 0, 0, true}, {3, 2, 2, true},
  };
  for (const Case& c : cases) {
    const LinkSpeedChoice got = ChooseLinkSpeed(c.requested, c.supported);
    EXPECT_EQ(got.code, c.code) << int(c.requested) << " within " << int(c.supported);
    EXPECT_EQ(got.lowered, c.lowered) << int(c.requested) << " within " << int(c.supported);
  }
}

TEST(LinkSpeed, StrapBitsAndRatios) {
  EXPECT_EQ(SpeedStrapBits(0), 0u);  // code 0 leaves both strap bits clear
  EXPECT_EQ(SpeedStrapBits(1), 1u << 28);
  EXPECT_EQ(SpeedStrapBits(2), 1u << 27);
  for (u8 code = 0; code < 3; code++) {
    EXPECT_EQ(SpeedStrapBits(code) & ~SPEED_STRAP_MASK, 0u);
    EXPECT_EQ(LinkSpeedCodeOfRatio(LinkRatioOfCode(code)), code);
  }
  for (u32 ratio : {0u, 17u, 20u, 23u, 25u, 0x7Fu}) EXPECT_EQ(LinkSpeedCodeOfRatio(ratio), LINK_SPEED_INVALID) << ratio;
}

TEST(LinkParameterTable, LayoutFollowsTheRecordLengths) {
  const u8* t = LinkParameterTable.byte;
  ASSERT_EQ(t[0], 6);
  u32 at = LINK_TABLE_HEADER;
  for (u32 r = 0; r < t[0]; r++) {
    const u8* rec = t + at;
    EXPECT_EQ(rec[0], r < 4 ? r : r - 4) << "record " << r;
    EXPECT_EQ(rec[1], r < 4 ? SOCKET_TYPE_CPU : SOCKET_TYPE_IOH);
    EXPECT_EQ(rec[2], r < 4 ? 4 : 2);
    // The groups are for speed codes 0, 1, 2, variant 0, keys in order.
    const u32 groupSize = LINK_ENTRY_SIZE * rec[2] + 2;
    for (u32 g = 0; g < u32(rec[3]) * rec[4]; g++) {
      EXPECT_EQ(rec[5 + g * groupSize], g);
      EXPECT_EQ(rec[5 + g * groupSize + 1], 0);
      for (u32 k = 0; k < rec[2]; k++) EXPECT_EQ(rec[5 + g * groupSize + 2 + k * LINK_ENTRY_SIZE], k);
    }
    at += LinkRecordSize(rec[2], rec[3], rec[4]);
  }
  EXPECT_EQ(at, LINK_TABLE_SIZE);
}

TEST(LinkParameterTable, LookupsPickRecordGroupEntryAndModel) {
  struct Case {
    u8 model, id, type, key, code;
    LinkParameters want;
  };
  const Case cases[] = {
      {15, 0, SOCKET_TYPE_CPU, 1, 0, {{0, 46, 81, 0, 0, 0}, 0, 15, 0}},
      {15, 0, SOCKET_TYPE_CPU, 0, 0, {{0, 46, 81, 0, 0, 0}, 0, 15, 1}},
      {14, 2, SOCKET_TYPE_CPU, 1, 1, {{0, 48, 79, 0, 0, 0}, 2, 15, 0}},
      {15, 3, SOCKET_TYPE_CPU, 0, 2, {{0, 39, 88, 0, 0, 0}, 1, 15, 1}},
      {15, 1, SOCKET_TYPE_CPU, 3, 2, {{0, 45, 82, 0, 0, 0}, 0, 15, 0}},
      {14, 0, SOCKET_TYPE_IOH, 0, 0, {{0, 9, 0, 0, 0, 0}, 0, 0, 0}},
      {14, 1, SOCKET_TYPE_IOH, 1, 2, {{0, 17, 0, 0, 0, 0}, 0, 0, 0}},
      {15, 0, SOCKET_TYPE_IOH, 1, 1, {{0, 19, 0, 0, 0, 0}, 0, 0, 0}},
      {15, 1, SOCKET_TYPE_IOH, 0, 2, {{0, 20, 0, 0, 0, 0}, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    LinkParameters p{};
    ASSERT_TRUE(FindLinkParameters(LinkParameterTable.byte, LINK_TABLE_SIZE, c.model, c.id, c.type, c.key, c.code, p))
        << int(c.id) << "/" << int(c.type) << " key " << int(c.key);
    for (int v = 0; v < 6; v++) EXPECT_EQ(p.value[v], c.want.value[v]) << "value " << v << " of " << int(c.id);
    EXPECT_EQ(p.e, c.want.e);
    EXPECT_EQ(p.f, c.want.f);
    EXPECT_EQ(p.g, c.want.g);
  }
  // CPU link 0 is P-box 1 and looks up key 1 (G = 0 for CPU 0 at code 0; key 0 has G = 1).
  const u8 pbox = RboxPortToPboxIndex(LinkIndexToRboxPort(0));
  EXPECT_EQ(pbox, 1);
  LinkParameters p{};
  ASSERT_TRUE(FindLinkParameters(LinkParameterTable.byte, LINK_TABLE_SIZE, 15, 0, SOCKET_TYPE_CPU, pbox, 0, p));
  EXPECT_EQ(p.g, 0);

  struct Missing {
    u8 id, type, key, code;
  };
  // IOHs 2 and 3 have no record; no code 3; no key 4 (or 2 for an IOH).
  const Missing missing[] = {{2, SOCKET_TYPE_IOH, 0, 0}, {3, SOCKET_TYPE_IOH, 1, 2}, {4, SOCKET_TYPE_CPU, 0, 0},
                             {0, SOCKET_TYPE_CPU, 0, 3}, {0, SOCKET_TYPE_CPU, 4, 0}, {0, SOCKET_TYPE_IOH, 2, 0}};
  for (const Missing& m : missing)
    EXPECT_FALSE(FindLinkParameters(LinkParameterTable.byte, LINK_TABLE_SIZE, 15, m.id, m.type, m.key, m.code, p))
        << int(m.id) << "/" << int(m.type) << " key " << int(m.key) << " code " << int(m.code);
  // A table cut short is not read past its end.
  EXPECT_FALSE(FindLinkParameters(LinkParameterTable.byte, 600, 15, 1, SOCKET_TYPE_IOH, 0, 0, p));
}

TEST(ClockRatio, FractionGivesX) {
  // Ratio 24 with the fraction 5/6: x = 20, row 20 of the table.
  const u32 fiveSixths = 5 | (6u << 5);
  EXPECT_EQ(ClockRatioX(fiveSixths, 24), 20u);
  ASSERT_NE(FindClockRatioRow(20, 2), nullptr);
  EXPECT_EQ(FindClockRatioRow(20, 2)->byte[0], 5);
  EXPECT_EQ(FindClockRatioRow(20, 2)->byte[1], 6);
  // Fractions giving 11 or 21 have no row (the step stops there).
  EXPECT_EQ(ClockRatioX(11 | (18u << 5), 18), 11u);
  EXPECT_EQ(FindClockRatioRow(11, 0), nullptr);
  EXPECT_EQ(ClockRatioX(7 | (8u << 5), 24), 21u);
  EXPECT_EQ(FindClockRatioRow(21, 2), nullptr);
  EXPECT_EQ(FindClockRatioRow(16, 3), nullptr);
  // A zero denominator gives no x rather than a division by zero.
  EXPECT_EQ(ClockRatioX(5, 24), 0u);
}

TEST(ClockRatio, RowsHoldXOverTheRatioInLowestTerms) {
  for (u32 x = CLOCK_RATIO_X_MIN; x <= CLOCK_RATIO_X_MAX; x++) {
    for (u8 code = 0; code < LINK_SPEED_CODES; code++) {
      const u32 ratio = LinkRatioOfCode(code), g = std::gcd(x, ratio);
      const ClockRatioRow* row = FindClockRatioRow(x, code);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->byte[0], x / g) << "x " << x << " code " << int(code);
      EXPECT_EQ(row->byte[1], ratio / g) << "x " << x << " code " << int(code);
      // The fraction the platform reloads at a reset gives x back.
      EXPECT_EQ(ClockRatioX(row->byte[0] | (u32(row->byte[1]) << 5), ratio), x);
    }
  }
}

TEST(LinkFields, ClockRatioRegisterPerModel) {
  const ClockRatioRow& row = *FindClockRatioRow(19, 0);   // 19 18 22 22 6 8 4 4 1 6
  const u32 old = 0xFFFFFFFFu;
  // Model 15: x and the new ratio, 20-10 clear, 27-21 kept, 31-28 byte 9.
  EXPECT_EQ(PackPboxClockRatio(old, WSM_EX_MODEL, 1, 19, 22, row),
            19u | (22u << 5) | (0x7Fu << 21) | (6u << 28));
  EXPECT_EQ(PackPboxClockRatio(0, WSM_EX_MODEL, 1, 19, 22, row), 19u | (22u << 5) | (6u << 28));
  // Model 14: bytes 0/1; P-box 0 and 3 take bytes 4 and 2, 1 and 2 bytes 5 and 3.
  EXPECT_EQ(PackPboxClockRatio(old, BMP_MODEL, 0, 19, 18, row), 19u | (18u << 5) | (6u << 16) | (22u << 21) | (6u << 28));
  EXPECT_EQ(PackPboxClockRatio(old, BMP_MODEL, 2, 19, 18, row), 19u | (18u << 5) | (8u << 16) | (22u << 21) | (6u << 28));
}

TEST(LinkFields, ElectricalFieldsPerModel) {
  const ClockRatioRow& row = *FindClockRatioRow(16, 2);   // byte 6 = 4, 7 = 4, 8 = 3
  EXPECT_EQ(PackPboxF2Reg94(0xFFFFFFFFu, row), 0xFFFFE1F8u | 0x50002u | (3u << 9));
  EXPECT_EQ(PackPboxF0Reg9C(0xFFFFFFFFu, WSM_EX_MODEL, 0, row), (0xFFFFFFFFu & ~0x3F00u) | (1u << 10));
  EXPECT_EQ(PackPboxF0Reg9C(0, BMP_MODEL, 1, row), 4u << 9);

  const LinkParameters p{{0x81, 46, 81, 0x7F, 0, 0}, 2, 15, 0};
  EXPECT_EQ(PackPboxF2Reg5C(0xFFFFFFFFu, p), 0x80808080u | 0x01u | (46u << 8) | (81u << 16) | (0x7Fu << 24));
  EXPECT_EQ(PackPboxF2Reg60(0, WSM_EX_MODEL, p), (0x08u << 16) | (1u << 28) | (15u << 24));
  EXPECT_EQ(PackPboxF2Reg60(0xFFFFFFFFu, BMP_MODEL, LinkParameters{{}, 1, 0, 0}),
            (0xFFFFFFFFu & ~(0x3Fu << 16) & ~(0x1Fu << 24)) | (0x38u << 16));

  // IOH link unit 0x8B4: p1 in 4-0, p2 in 11-8, p0 in 19-16; model 15 clears
  // the wider fields and puts bit 0 of p3 into bit 12.
  const LinkParameters ioh{{0x13, 20, 0x15, 1, 0, 0}, 0, 0, 0};
  EXPECT_EQ(PackIohReg8B4(0xFFFFFFFFu, WSM_EX_MODEL, ioh),
            (0xFFFFFFFFu & ~0x1F1F1Fu) | 20u | (5u << 8) | (1u << 12) | (3u << 16));
  EXPECT_EQ(PackIohReg8B4(0xFFFFFFFFu, BMP_MODEL, ioh), (0xFFFFFFFFu & ~0x0F0F1Fu) | 20u | (5u << 8) | (3u << 16));
}

TEST(LinkFields, AbsentLinkMaskRule) {
  EXPECT_EQ(AbsentPboxMask(0xB, WSM_EX_MODEL, 1), 0xB);   // only model 14 applies the rule
  EXPECT_EQ(AbsentPboxMask(0xB, BMP_MODEL, 0), 0xB);
  EXPECT_EQ(AbsentPboxMask(0xF, BMP_MODEL, 1), 0);
  EXPECT_EQ(AbsentPboxMask(0xE, BMP_MODEL, 2), 0x8);      // bit 0 clear drops bit 1, then bit 1 clear drops bit 2
  EXPECT_EQ(AbsentPboxMask(0x7, BMP_MODEL, 2), 0x3);      // bit 3 clear drops bit 2
  EXPECT_EQ(AbsentPboxMask(0xF, BMP_MODEL, 2), 0xF);
}

}  // namespace
}  // namespace qpi_test
