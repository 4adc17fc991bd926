// The DIMM mapper arithmetic of a branch, on plain records: the geometry of
// a DIMM row, the grouping of rows of identical geometry into the four
// mappers, their order by size, the two mapper register values of a group
// and the mask register value. Nothing here touches hardware; the register
// layer is BuildBranchMappers and SortMappersBySize.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

inline constexpr u32 kBranchMappers = 4;
// Rows a branch can hold, and so members a mapper can have.
inline constexpr u32 kMapperRows = 4;
// The row-to-mapper fields cover row numbers 0 to 7, 5 bits each.
inline constexpr u32 kRowFieldRows = 8;
inline constexpr u32 kRowFieldBits = 5;
inline constexpr u32 kRowFieldsMask = 0xFFFFF;  // the four fields of one register
inline constexpr u8 kRowNotMapped = 0x1F;
inline constexpr u8 kNoMapper = 0xFF;

// Address mapping modes (0x2A40).
inline constexpr u8 kMappingMode0 = 0;
inline constexpr u8 kMappingMode1 = 1;

// Geometry of a DIMM row from its SMI channel 0 pair bytes.
struct RowGeometry {
  u8 RowCode;     // row address bits - 12
  u8 ColumnCode;  // column address bits - 9
  u8 BankCode;    // 1 = eight banks
  u8 Ranks;       // 1, 2 or 4
};

constexpr RowGeometry GeometryOf(u8 addressing, u8 organisation) {
  return RowGeometry{static_cast<u8>((addressing >> 5) & 7), static_cast<u8>((addressing >> 2) & 7),
                     static_cast<u8>(addressing & 3), static_cast<u8>((organisation >> 3) & 7)};
}
constexpr bool SameGeometry(const RowGeometry& a, const RowGeometry& b) {
  return a.RowCode == b.RowCode && a.ColumnCode == b.ColumnCode && a.BankCode == b.BankCode && a.Ranks == b.Ranks;
}

// MapperRowColumn (0x28E0 + 4m) and MapperDimmRankBank (0x28F0 + 4m).
struct MapperValues {
  u32 RowColumn;
  u32 DimmRankBank;
};

// The register values of a mapper whose members (members of them) all
// have geometry g, in mapping mode `mode`. A mode other than 0 and 1 fills
// no position field.
MapperValues ComputeMapperValues(u8 mode, const RowGeometry& g, u32 members);

// The mask register (0x2A4C) value for a branch with a single mapper.
u32 ComputeMapperMask(u8 mode, u32 rowColumn, u32 dimmRankBank);

// One row of a branch as the grouping sees it.
struct MapperRowInput {
  u8 RowNumber;      // DDR channel + 2 x slot: selects the 5-bit field
  RowGeometry Geometry;
  bool Mappable;     // valid, not failed, not withheld as a spare
};

struct MapperGroup {
  RowGeometry Geometry;
  u8 MemberCount;
  u8 Member[kMapperRows];  // row positions in the branch's row list
};

// The outcome of grouping a branch's rows.
struct MapperPlan {
  u8 GroupCount;
  MapperGroup Group[kBranchMappers];
  u8 RowMapper[kMapperRows];   // kNoMapper for a row in no mapper
  bool RowOverflow[kMapperRows];  // fits no mapper: to be marked failed
  u32 FieldsLow;   // 0x2A44
  u32 FieldsHigh;  // 0x2A48
};

// Sets the 5-bit field of a row number (0 to 7) in the pair of registers.
void SetRowField(u32& low, u32& high, u8 rowNumber, u8 value);

// Groups rows[0 .. count) by geometry, at most four groups, in row order.
// fieldsLow/High are the registers as read: their row fields start at
// 0x1F, their bits 31:20 are kept. With mapperPerRow every mappable row
// gets a mapper of its own (member count 0, as the hardware's per-row
// setting has it); the mappers are numbered in row order.
void GroupMapperRows(const MapperRowInput* rows, u32 count, bool mapperPerRow, u32 fieldsLow, u32 fieldsHigh,
                     MapperPlan& plan);

// Orders the groups largest first (sizeGb[g] per group; equal sizes keep
// their order) and renumbers the rows and fields. order[p] receives the
// group index before the sort of the group now at position p.
void OrderMappersBySize(MapperPlan& plan, const u32* sizeGb, const MapperRowInput* rows, u8* order);

}  // namespace sillet
