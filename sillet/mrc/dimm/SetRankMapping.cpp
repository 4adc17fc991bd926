/*
 * Fills one rank record, which both SMI channels share. Location, physical rank code and the low
 * rank bit are set directly. The mapping bytes come from ComputeRankMapping, using the chosen SMI
 * channel's quad-rank flag, rank count, x4 flag and slots in use.
 */
#include "DimmRules.h"
#include "Dimm.h"

namespace sillet {

void SetRankMapping(Host& host, u8 smiChannel, u8 ddr, u8 slot, u8 rank) {
  const HostDdrChannel& channel = host.Smi[smiChannel].Ddr[ddr];
  const HostDimm& dimm = channel.Dimm[slot];
  HostRankRecord& record = host.Ranks[RankRecordIndex(ddr, slot, rank)];
  record.DdrChannel = ddr;
  record.Slot = slot;
  record.PhysicalRank = PhysicalRankCode(slot, rank);
  record.RankBit0 = rank & 1;
  const RankMapping m =
      ComputeRankMapping(channel.QuadRankDimms != 0, slot, rank, dimm.RankCount, dimm.X4 != 0, channel.SlotsInUse);
  record.M1 = m.m1;
  record.M2 = m.m2;
  record.M3 = m.m3;
  record.M5 = m.m5;
  record.M7 = m.m7;
  record.M10 = m.m10;
  record.M11 = m.m11;
  record.M12 = m.m12;
}

}  // namespace sillet
