// The mapper of its own for the row that holds the spare rank: it maps the
// half of the row without the spare, so the spare rank is never reached.
#include "../../frame/Print.h"
#include "../McRegisters.h"
#include "MemoryInstall.h"
#include "Sparing.h"

namespace sillet {

// Appends one extra mapper group after those already in plan. The group holds only the spare
// rank's row, mapped with half its ranks. The function then writes the group's two values and the
// updated row-to-mapper fields.
void AddSpareRankMapper(BranchRecord& record, u8 socket, u8 branch, u8 spareField, MapperPlan& plan) {
  // spareField packs the row in its upper bits and the rank in its low two bits. For example, 9
  // gives row 2, rank 1, and the rank is passed on below as spareField & 3.
  const u32 index = spareField / 4u;
  if (index >= kMapperRows) return;
  DimmRowRecord& row = record.DimmRow[index];
  const RowGeometry g = GeometryOf(row.Spd[0].Addressing, row.Spd[0].Organisation);
  // A single-rank row has no half to keep, so nothing is added.
  if (row.Valid == 0 || row.Failed != 0 || g.Ranks <= 1) return;
  const u32 e = plan.GroupCount;
  if (e >= kBranchMappers) {
    TraceMessage(kTraceMap, "MRC - Skt%d.BBox%d.DIMM MAPPER %d - Not enough entries to map DIMM with Spare Rank", socket,
                 branch, e);
    return;
  }
  MapperGroup& group = plan.Group[e];
  group.Geometry = g;
  // Halving the rank count maps half the row: a 4-rank row is mapped as 2 ranks.
  group.Geometry.Ranks = static_cast<u8>(g.Ranks / 2);
  group.MemberCount = 1;
  group.Member[0] = static_cast<u8>(index);
  plan.GroupCount = static_cast<u8>(e + 1);
  plan.RowMapper[index] = static_cast<u8>(e);
  row.Mapper = static_cast<u8>(e);
  record.MapCount = static_cast<u8>(record.MapCount + 1);
  SetRowField(plan.FieldsLow, plan.FieldsHigh, row.DimmRowNumber, static_cast<u8>(e));

  // The mapping mode is read back from the low byte of the controller register, so the values
  // follow whatever mode is already programmed there.
  const MapperValues v = SpareRankMapperValues(ReadMc(socket, branch, MC_MAPPING_MODE) & 0xFF, g, spareField & 3);
  TraceMessage(kTraceMap, "MRC - Skt%d.BBox%d.DIMM MAPPER %d includes DIMMS = { d%d } without its spare rank\n", socket,
               branch, e, index);
  WriteMc(socket, branch, RowColumnRegister(e), v.RowColumn);
  WriteMc(socket, branch, DimmRankBankRegister(e), v.DimmRankBank);
  WriteMc(socket, branch, MC_ROW_MAPPER_LOW, plan.FieldsLow);
  WriteMc(socket, branch, MC_ROW_MAPPER_HIGH, plan.FieldsHigh);
}

}  // namespace sillet
