// The DIMM mapper arithmetic: the two register values of a mapper, the
// mask register, the grouping of a branch's rows and the order by size.
// Register values are checked against values worked out by hand from the
// field rules, and every mapper a geometry table gives is also laid out by
// the model's decode: its fields must tile the line address and cover
// exactly the DIMM capacity the geometry has.
#include <gtest/gtest.h>

#include <bit>

#include "model/memory/AddressDecode.h"
#include "mrc/map/MapperArithmetic.h"

using namespace sillet;

namespace {

// Geometry codes: row bits - 12, column bits - 9, bank code (0: 4, 1: 8,
// 2: 16 banks), ranks.
constexpr RowGeometry kDimmA{2, 2, 1, 2};  // 2R x4 1 Gb: 14 rows, 11 columns, 8 banks

struct ValueCase {
  const char* name;
  u8 mode;
  RowGeometry g;
  u32 members;
  u32 rowColumn, dimmRankBank;
};

TEST(MapperValues, HandWorkedRegisterValues) {
  const ValueCase cases[] = {
      {"mode 0, one pair", 0, kDimmA, 1, 0xA304, 0x86000},
      {"mode 0, four members: two select bits at 0", 0, kDimmA, 4, 0xA506, 0x8E260},
      {"mode 0, three members: select on top", 0, kDimmA, 3, 0xA304, 0x86074},
      {"mode 1, two members: select above the column", 1, kDimmA, 2, 0xA105, 0x92322},
      {"mode 1, quad rank, 15 rows, one member", 1, {3, 1, 1, 4}, 1, 0x2124, 0x88E100},
      {"mode 0, single rank, 16 rows, 12 columns, 16 banks", 0, {4, 3, 2, 1}, 2, 0x2A4A6, 0x284020},
      {"mode 0, four banks", 0, {2, 1, 0, 1}, 1, 0x2101, 0},
      {"other mode: no positions", 2, kDimmA, 1, 0x2000, 0},
      {"other mode, three members", 2, kDimmA, 3, 0x2000, 0x70},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MapperValues v = ComputeMapperValues(c.mode, c.g, c.members);
    EXPECT_EQ(v.RowColumn, c.rowColumn) << std::hex << v.RowColumn;
    EXPECT_EQ(v.DimmRankBank, c.dimmRankBank) << std::hex << v.DimmRankBank;
  }
}

// Line bits of a lockstep pair of rows: ranks, banks, rows and the column
// bits above the four-beat burst, plus the select bits of the members.
unsigned CapacityBits(const RowGeometry& g, u32 members) {
  const unsigned bank = g.BankCode + 2;
  return static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(g.Ranks))) + bank + (12 + g.RowCode) +
         (9 + g.ColumnCode - 2) + static_cast<unsigned>(std::bit_width(members - 1));
}

// Column codes 0 and 1 (9 and 10 column bits) leave the column and row
// fields at the same start position, and so does bank code 0 in mode 1 for
// the bank and row fields; the model's decode does not yet order fields of
// equal start, so those geometries are not swept here.
TEST(MapperValues, EveryGeometryTilesTheModelDecode) {
  for (u8 mode = 0; mode <= 1; ++mode) {
    for (u8 row = 2; row <= 4; ++row) {
      for (u8 column = 2; column <= 3; ++column) {
        for (u8 bank = 0; bank <= 2; ++bank) {
          if (mode == 1 && bank == 0) continue;
          for (u8 ranks : {1, 2, 4}) {
            for (u32 members = 1; members <= 4; ++members) {
              const RowGeometry g{row, column, bank, ranks};
              const MapperValues v = ComputeMapperValues(mode, g, members);
              const sim::MapperLayout l = sim::mapper_layout(mode, v.RowColumn, v.DimmRankBank);
              SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " row " << int(row) << " column "
                                              << int(column) << " bank " << int(bank) << " ranks " << int(ranks)
                                              << " members " << members);
              ASSERT_TRUE(l.ok) << l.why;
              EXPECT_EQ(l.bits, CapacityBits(g, members));
              EXPECT_EQ(l.select.width, static_cast<unsigned>(std::bit_width(members - 1)));
            }
          }
        }
      }
    }
  }
}

TEST(MapperValues, OnePairOfDimmAIsEightGigabytes) {
  const MapperValues v = ComputeMapperValues(0, kDimmA, 1);
  const sim::MapperLayout l = sim::mapper_layout(0, v.RowColumn, v.DimmRankBank);
  ASSERT_TRUE(l.ok) << l.why;
  EXPECT_EQ(1ull << l.bits << 6, 8ull << 30);
}

struct MaskCase {
  const char* name;
  u8 mode;
  u32 rowColumn, dimmRankBank, expected;
};

TEST(MapperMask, HandWorkedMaskValues) {
  const MaskCase cases[] = {
      {"mode 0, one pair of DIMM A: bank and rank 0 groups", 0, 0xA304, 0x86000, 0x777700},
      {"mode 1, two members: bank, select 0 and rank 0", 1, 0xA105, 0x92322, 0x666E0D},
      {"mode 1 with bit 24: one more low bit", 1, 0xA105, 0x1092322, 0x666F0D},
      {"mode 0, column start 7 drops bit 0; three select groups", 0, 0x2704, 0xE0, 0x300000FE},
      {"mode 0, 16 rows widen the row bits", 0, 0x23A4, 0x80000, 0x7FF00},
      {"no group used", 0, 0xA304, 0, 0},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComputeMapperMask(c.mode, c.rowColumn, c.dimmRankBank), c.expected)
        << std::hex << ComputeMapperMask(c.mode, c.rowColumn, c.dimmRankBank);
  }
}

// --- grouping ----------------------------------------------------------------
constexpr RowGeometry kDimmB{2, 1, 1, 2};
constexpr RowGeometry kQuad{3, 2, 1, 4};
constexpr u32 kKeptHigh = 0xABC00000;  // bits 31:20 as read

u32 Field(u32 low, u32 high, u32 rowNumber) { return ((rowNumber < 4 ? low : high) >> (5 * (rowNumber & 3))) & 0x1F; }

struct GroupCase {
  const char* name;
  MapperRowInput rows[4];
  u32 count;
  bool perRow;
  u32 groups;
  u8 members[4];       // per group
  u8 rowMapper[4];     // per row position
  u8 field[8];         // per row number
};

TEST(MapperGrouping, RowsOfOneGeometryShareAMapper) {
  const GroupCase cases[] = {
      {"four identical rows: one mapper, four members",
       {{0, kDimmA, true}, {1, kDimmA, true}, {2, kDimmA, true}, {3, kDimmA, true}}, 4, false, 1,
       {4, 0, 0, 0}, {0, 0, 0, 0}, {0x00, 0x04, 0x08, 0x0C, 0x1F, 0x1F, 0x1F, 0x1F}},
      {"two geometries in row order",
       {{0, kDimmA, true}, {1, kDimmA, true}, {2, kDimmB, true}, {3, kDimmB, true}}, 4, false, 2,
       {2, 2, 0, 0}, {0, 0, 1, 1}, {0x00, 0x04, 0x01, 0x05, 0x1F, 0x1F, 0x1F, 0x1F}},
      {"a row that is not mappable keeps 0x1F and no mapper",
       {{0, kDimmA, true}, {1, kDimmA, false}, {2, kDimmA, true}, {}}, 3, false, 1,
       {2, 0, 0, 0}, {0, 0xFF, 0, 0xFF}, {0x00, 0x1F, 0x04, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}},
      {"fields go by row number, not by position",
       {{2, kQuad, true}, {0, kDimmA, true}, {3, kQuad, true}, {}}, 3, false, 2,
       {2, 1, 0, 0}, {0, 1, 0, 0xFF}, {0x01, 0x1F, 0x00, 0x04, 0x1F, 0x1F, 0x1F, 0x1F}},
      {"a mapper per row, numbered over the rows taken",
       {{0, kDimmA, true}, {1, kDimmA, false}, {2, kDimmA, true}, {3, kDimmB, true}}, 4, true, 3,
       {0, 0, 0, 0}, {0, 0xFF, 1, 2}, {0x00, 0x1F, 0x01, 0x02, 0x1F, 0x1F, 0x1F, 0x1F}},
      {"no rows", {}, 0, false, 0, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF},
       {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    MapperPlan plan;
    GroupMapperRows(c.rows, c.count, c.perRow, kKeptHigh | 0x12345, kKeptHigh, plan);
    EXPECT_EQ(plan.GroupCount, c.groups);
    for (u32 g = 0; g < c.groups; ++g) EXPECT_EQ(plan.Group[g].MemberCount, c.members[g]) << "group " << g;
    for (u32 r = 0; r < 4; ++r) EXPECT_EQ(plan.RowMapper[r], c.rowMapper[r]) << "row " << r;
    for (u32 n = 0; n < 8; ++n) EXPECT_EQ(Field(plan.FieldsLow, plan.FieldsHigh, n), c.field[n]) << "row number " << n;
    EXPECT_EQ(plan.FieldsLow & 0xFFF00000, kKeptHigh);
    EXPECT_EQ(plan.FieldsHigh & 0xFFF00000, kKeptHigh);
    for (u32 r = 0; r < 4; ++r) EXPECT_FALSE(plan.RowOverflow[r]);
  }
}

TEST(MapperGrouping, EachGroupKeepsItsGeometryAndMembers) {
  const MapperRowInput rows[4] = {{0, kDimmB, true}, {1, kQuad, true}, {2, kDimmB, true}, {3, kDimmA, true}};
  MapperPlan plan;
  GroupMapperRows(rows, 4, false, 0, 0, plan);
  ASSERT_EQ(plan.GroupCount, 3);
  EXPECT_TRUE(SameGeometry(plan.Group[0].Geometry, kDimmB));
  EXPECT_TRUE(SameGeometry(plan.Group[1].Geometry, kQuad));
  EXPECT_TRUE(SameGeometry(plan.Group[2].Geometry, kDimmA));
  EXPECT_EQ(plan.Group[0].Member[0], 0);
  EXPECT_EQ(plan.Group[0].Member[1], 2);
  EXPECT_EQ(plan.Group[2].Member[0], 3);
}

struct OrderCase {
  const char* name;
  u32 size[3];
  u8 order[3];
};

TEST(MapperOrder, LargestFirstEqualSizesKeepTheirOrder) {
  // Three groups: rows 0 and 2 (A), row 1 (quad), row 3 (B).
  const MapperRowInput rows[4] = {{0, kDimmA, true}, {1, kQuad, true}, {2, kDimmA, true}, {3, kDimmB, true}};
  const OrderCase cases[] = {
      {"already in order", {16, 8, 4}, {0, 1, 2}},
      {"smallest first", {4, 8, 16}, {2, 1, 0}},
      {"equal sizes keep their order", {8, 16, 8}, {1, 0, 2}},
      {"all equal", {0, 0, 0}, {0, 1, 2}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    MapperPlan plan;
    GroupMapperRows(rows, 4, false, 0, 0, plan);
    ASSERT_EQ(plan.GroupCount, 3);
    u8 order[4] = {};
    OrderMappersBySize(plan, c.size, rows, order);
    for (u32 p = 0; p < 3; ++p) EXPECT_EQ(order[p], c.order[p]) << "position " << p;
    // Every row follows its group: mapper and field name the new position.
    const u8 groupOfRow[4] = {0, 1, 0, 2};
    const u8 memberOfRow[4] = {0, 0, 1, 0};
    for (u32 r = 0; r < 4; ++r) {
      u8 position = 0;
      while (order[position] != groupOfRow[r]) ++position;
      EXPECT_EQ(plan.RowMapper[r], position) << "row " << r;
      EXPECT_EQ(Field(plan.FieldsLow, plan.FieldsHigh, r), static_cast<u32>((memberOfRow[r] << 2) | position))
          << "row " << r;
    }
  }
}

}  // namespace
