// The mappers of a branch renumbered largest first: the programmed
// register values move with their group, the rows follow.
#include "../McRegisters.h"
#include "MemoryInstall.h"

namespace sillet {

// All saved register values and sizes are gathered before any write, because each write lands on a
// mapper position whose old values may still be needed for another mapper. At most kBranchMappers
// groups are handled.
void SortMappersBySize(u8 socket, u8 branch, BranchRecord& record, MapperPlan& plan, const MapperRowInput* rows) {
  const u32 count = plan.GroupCount <= kBranchMappers ? plan.GroupCount : kBranchMappers;
  MapperValues saved[kBranchMappers] = {};
  u32 sizeGb[kBranchMappers] = {};
  for (u32 m = 0; m < count; ++m) {
    saved[m].RowColumn = ReadMc(socket, branch, RowColumnRegister(m));
    saved[m].DimmRankBank = ReadMc(socket, branch, DimmRankBankRegister(m));
    const MapperGroup& g = plan.Group[m];
    // Each group's size is estimated from its first member's rank 0: RankSize / 4, times members,
    // times ranks. For example, RankSize 8 with 2 members of 2 ranks gives 8.
    const u32 firstRankGb = record.DimmRow[g.Member[0] % kMapperRows].Rank[0].RankSize / 4u;
    sizeGb[m] = firstRankGb * g.MemberCount * g.Geometry.Ranks;
  }
  u8 order[kBranchMappers] = {};
  // order[p] names the old mapper whose saved values go to position p.
  OrderMappersBySize(plan, sizeGb, rows, order);
  for (u32 r = 0; r < kMapperRows; ++r) {
    // Rows whose plan entry is kNoMapper keep the Mapper they had.
    if (plan.RowMapper[r] != kNoMapper) record.DimmRow[r].Mapper = plan.RowMapper[r];
  }
  for (u32 p = 0; p < count; ++p) {
    WriteMc(socket, branch, RowColumnRegister(p), saved[order[p]].RowColumn);
    WriteMc(socket, branch, DimmRankBankRegister(p), saved[order[p]].DimmRankBank);
  }
  // The row-to-mapper field registers are written last, after every mapper holds its new values.
  WriteMc(socket, branch, MC_ROW_MAPPER_LOW, plan.FieldsLow);
  WriteMc(socket, branch, MC_ROW_MAPPER_HIGH, plan.FieldsHigh);
}

}  // namespace sillet
