// Grouping a branch's DIMM rows into its four mappers: rows of identical
// geometry share a mapper, one DIMM-select value per member.
#include "MapperArithmetic.h"

namespace sillet {

void SetRowField(u32& low, u32& high, u8 rowNumber, u8 value) {
  if (rowNumber >= kRowFieldRows) return;
  u32& reg = rowNumber < 4 ? low : high;
  const u32 shift = kRowFieldBits * (rowNumber & 3);
  reg = (reg & ~(0x1Fu << shift)) | (static_cast<u32>(value & 0x1F) << shift);
}

namespace {

void AddMember(MapperPlan& plan, const MapperRowInput& row, u8 position, u8 group) {
  MapperGroup& g = plan.Group[group];
  SetRowField(plan.FieldsLow, plan.FieldsHigh, row.RowNumber, static_cast<u8>((g.MemberCount << 2) | group));
  g.Member[g.MemberCount++] = position;
  plan.RowMapper[position] = group;
}

}  // namespace

void GroupMapperRows(const MapperRowInput* rows, u32 count, bool mapperPerRow, u32 fieldsLow, u32 fieldsHigh,
                     MapperPlan& plan) {
  __builtin_memset(&plan, 0, sizeof(plan));
  if (count > kMapperRows) count = kMapperRows;
  for (u32 r = 0; r < kMapperRows; ++r) plan.RowMapper[r] = kNoMapper;
  const u32 unmappedLow = fieldsLow | kRowFieldsMask;
  const u32 unmappedHigh = fieldsHigh | kRowFieldsMask;
  plan.FieldsLow = unmappedLow;
  plan.FieldsHigh = unmappedHigh;

  for (u32 r = 0; r < count; ++r) {
    const MapperRowInput& row = rows[r];
    if (!row.Mappable) continue;
    u8 group = kNoMapper;
    for (u8 g = 0; g < plan.GroupCount; ++g) {
      if (SameGeometry(plan.Group[g].Geometry, row.Geometry)) {
        group = g;
        break;
      }
    }
    if (group == kNoMapper) {
      if (plan.GroupCount == kBranchMappers) {
        plan.RowOverflow[r] = true;
        continue;
      }
      group = plan.GroupCount++;
      plan.Group[group].Geometry = row.Geometry;
    }
    AddMember(plan, row, static_cast<u8>(r), group);
  }
  if (!mapperPerRow) return;

  // A mapper of its own for every row, numbered in row order. The rows
  // stay in their groups only by position: fresh fields, fresh groups.
  plan.FieldsLow = unmappedLow;
  plan.FieldsHigh = unmappedHigh;
  plan.GroupCount = 0;
  for (u32 r = 0; r < count; ++r) {
    plan.RowMapper[r] = kNoMapper;
    if (!rows[r].Mappable || plan.RowOverflow[r]) continue;
    const u8 m = plan.GroupCount++;
    MapperGroup& g = plan.Group[m];
    g.Geometry = rows[r].Geometry;
    g.MemberCount = 0;
    g.Member[0] = static_cast<u8>(r);
    plan.RowMapper[r] = m;
    SetRowField(plan.FieldsLow, plan.FieldsHigh, rows[r].RowNumber, m);
  }
  for (u32 m = plan.GroupCount; m < kBranchMappers; ++m) __builtin_memset(&plan.Group[m], 0, sizeof(MapperGroup));
}

}  // namespace sillet
