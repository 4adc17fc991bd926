// One branch's DIMM mappers: the rows grouped by geometry, each group's
// two register values, the row-to-mapper fields, the order by size and the
// mapper options of the branch's memory controller.
#include "../../frame/Print.h"
#include "../McRegisters.h"
#include "MemoryInstall.h"

namespace sillet {

namespace {

// SpareMode values 1 and 2 select DIMM and rank sparing. Failure type 4 marks a row that no mapper
// could take.
inline constexpr u8 kSpareByDimm = 1;
inline constexpr u8 kSpareByRank = 2;
inline constexpr u8 kFailureNoMapper = 4;

// Whether row position r is withheld from the mappers as the spare.
bool WithheldAsSpare(u8 spareMode, u8 spareField, u32 r, u8 socket, u8 branch) {
  // In DIMM sparing spareField is the row itself. In rank sparing the row is spareField / 4 and
  // the rank is the remainder, so 9 withholds row 2, rank 1.
  if (spareMode == kSpareByDimm && r == spareField) {
    TraceMessage(kTraceMap, "MRC - Skt%d.Br%d.SpareDimm%d not included in mapper\n", socket, branch, r);
    return true;
  }
  if (spareMode == kSpareByRank && r == spareField / 4u) {
    TraceMessage(kTraceMap, "MRC - Skt%d.Br%d.SpareDimm%d SpareRank%d not included in mapper\n", socket, branch, r,
                 spareField - 4 * r);
    return true;
  }
  return false;
}

// Policy 1 sets field 1:0 to 2 and policy 2 sets it to 3; any other value leaves it 0. Bit 16 and
// the hash field 28:21 are set only when option 13 is nonzero.
void ProgramMapperOptions(u8 socket, u8 branch, const MemSetup& setup) {
  const u8 policy = MapperOption1B(setup);
  const u32 hash = MapperOption13(setup) != 0 ? Bit(16) | FieldValue(28, 21, MapperOption14(setup)) : 0;
  ModifyMc(socket, branch, MC_MAPPER_OPTIONS_2A7C, FieldMask(1, 0) | Bit(16) | FieldMask(28, 21),
           FieldValue(1, 0, policy == 1 ? 2 : policy == 2 ? 3 : 0) | hash);
  const u32 options2A80 = policy == 2
                              ? FieldValue(14, 8, 0x60) | FieldValue(21, 15, 0x30) | FieldValue(7, 1, 0x7F)
                              : FieldValue(7, 1, 0x07);
  ModifyMc(socket, branch, MC_MAPPER_OPTIONS_2A80, FieldMask(21, 1), options2A80);
  ModifyMc(socket, branch, MC_MAPPER_OPTIONS_2A84, FieldMask(6, 0), policy == 2 ? 0x7F : 0);
}

void ProgramMapperTiming(u8 socket, u8 branch, const MemSetup& setup) {
  // The low field is three bits wide, so option 1C is clamped to 3.
  const u8 low = MapperOption1C(setup) > 3 ? 3 : MapperOption1C(setup);
  const u32 value = FieldValue(2, 0, low) | FieldValue(18, 14, 4) | FieldValue(23, 19, 12) | Bit(24) |
                    ((setup.Options & kOptionMapperBit25) ? Bit(25) : 0);
  ModifyMc(socket, branch, MC_MAPPER_OPTIONS_28CC, FieldMask(2, 0) | FieldMask(25, 14), value);
}

}  // namespace

// Order matters: rows go to GroupMapperRows, groups are written, then the mode and row fields. The
// spare-rank mapper and the size sort come next and use what was written. Options and timing are
// programmed last.
void BuildBranchMappers(MhubDiscoveryList& list, u32 hubIndex, u32 branch, const MemSetup& setup, u8 spareField) {
  HubRecord& hub = list.Hub[hubIndex];
  BranchRecord& record = hub.Branch[branch];
  const u8 socket = hub.HubId;
  const u8 b = static_cast<u8>(branch);
  const u32 node = socket * 2u + branch;
  const u8 spareMode = setup.Node[node].SpareMode;
  const u8 mode = AddressMappingMode(setup);

  MapperRowInput rows[kMapperRows] = {};
  // Only the first kMapperRows rows are considered; rows past count keep zeroed inputs.
  const u32 count = record.NumOfDimms < kMapperRows ? record.NumOfDimms : kMapperRows;
  for (u32 r = 0; r < count; ++r) {
    const DimmRowRecord& row = record.DimmRow[r];
    rows[r].RowNumber = row.DimmRowNumber;
    rows[r].Geometry = GeometryOf(row.Spd[0].Addressing, row.Spd[0].Organisation);
    // Withheld, invalid or failed rows are still passed with their geometry, but are marked
    // unmappable.
    const bool withheld = WithheldAsSpare(spareMode, spareField, r, socket, b);
    rows[r].Mappable = !withheld && row.Valid != 0 && row.Failed == 0;
  }

  MapperPlan plan;
  GroupMapperRows(rows, count, !MapperPerGeometry(setup), ReadMc(socket, b, MC_ROW_MAPPER_LOW),
                  ReadMc(socket, b, MC_ROW_MAPPER_HIGH), plan);
  for (u32 r = 0; r < count; ++r) {
    DimmRowRecord& row = record.DimmRow[r];
    // A row the plan could not fit in any mapper is marked failed, so later steps skip it.
    if (plan.RowOverflow[r]) {
      row.Failed = 1;
      row.FailureType = kFailureNoMapper;
    }
    // Rows left without a mapper keep their earlier Mapper value.
    if (plan.RowMapper[r] != kNoMapper) row.Mapper = plan.RowMapper[r];
  }
  record.MapCount = plan.GroupCount;

  for (u32 g = 0; g < plan.GroupCount; ++g) {
    const MapperGroup& group = plan.Group[g];
    TraceMessage(kTraceMap, "MRC - Skt%d.BBox%d.DIMM MAPPER %d includes DIMMS = {", socket, b, g);
    for (u32 k = 0; k < group.MemberCount; ++k) TraceMessage(kTraceMap, " d%d ", group.Member[k]);
    TraceMessage(kTraceMap, "}\n");
    const MapperValues v = ComputeMapperValues(mode, group.Geometry, group.MemberCount);
    WriteMc(socket, b, RowColumnRegister(g), v.RowColumn);
    WriteMc(socket, b, DimmRankBankRegister(g), v.DimmRankBank);
  }
  WriteMc(socket, b, MC_MAPPING_MODE, mode);
  WriteMc(socket, b, MC_ROW_MAPPER_LOW, plan.FieldsLow);
  WriteMc(socket, b, MC_ROW_MAPPER_HIGH, plan.FieldsHigh);

  // The spare-rank mapper is appended after the groups. It reads the MC_MAPPING_MODE value written
  // above and extends plan's row fields.
  if (spareMode == kSpareByRank) AddSpareRankMapper(record, socket, b, spareField, plan);
  SortMappersBySize(socket, b, record, plan, rows);

  ProgramMapperOptions(socket, b, setup);
  // The mask is written only when three things hold: the node has NodeReserved set, the branch has
  // exactly one mapper, and that mapper's select bits are not on top (bit 4 clear).
  if (setup.Node[node].NodeReserved != 0 && record.MapCount == 1) {
    const u32 rowColumn = ReadMc(socket, b, RowColumnRegister(0));
    const u32 dimmRankBank = ReadMc(socket, b, DimmRankBankRegister(0));
    if ((dimmRankBank & Bit(4)) == 0) {
      WriteMc(socket, b, MC_MAPPER_MASK, ComputeMapperMask(mode, rowColumn, dimmRankBank));
    }
  }
  ProgramMapperTiming(socket, b, setup);
}

}  // namespace sillet
