// The order of a branch's mappers: largest first, so that the node's
// memory is placed mapper by mapper from the biggest down.
#include "MapperArithmetic.h"

namespace sillet {

void OrderMappersBySize(MapperPlan& plan, const u32* sizeGb, const MapperRowInput* rows, u8* order) {
  u32 size[kBranchMappers] = {};
  const u32 count = plan.GroupCount <= kBranchMappers ? plan.GroupCount : kBranchMappers;
  for (u32 m = 0; m < count; ++m) {
    order[m] = static_cast<u8>(m);
    size[m] = sizeGb[m];
  }
  // Exchange sort, largest first; only a strictly larger size moves up.
  for (u32 p = 0; p < count; ++p) {
    for (u32 f = p + 1; f < count; ++f) {
      if (size[p] < size[f]) {
        const u32 s = size[p];
        size[p] = size[f];
        size[f] = s;
        const u8 o = order[p];
        order[p] = order[f];
        order[f] = o;
        const MapperGroup g = plan.Group[p];
        plan.Group[p] = plan.Group[f];
        plan.Group[f] = g;
      }
    }
  }
  for (u32 p = 0; p < count; ++p) {
    const MapperGroup& g = plan.Group[p];
    for (u32 k = 0; k < g.MemberCount && k < kMapperRows; ++k) {
      const u8 position = g.Member[k];
      if (position >= kMapperRows) continue;
      plan.RowMapper[position] = static_cast<u8>(p);
      SetRowField(plan.FieldsLow, plan.FieldsHigh, rows[position].RowNumber, static_cast<u8>((k << 2) | p));
    }
  }
}

}  // namespace sillet
