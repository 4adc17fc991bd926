// A DDR channel's ODT control words and its ranks' termination, by the
// population of its two slots.
#include "OdtTable.h"
#include "TrainCommon.h"

namespace sillet {

namespace {
// Warning code logged for every population the table does not mark Supported.
constexpr u16 kWarnDimmMix = 1;
}

MrcStatus SetOdtCtl(Host& host, u8 smi, u8 ddr) {
  HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
  // An absent DIMM counts as zero ranks, so the table lookup sees presence and rank count as one
  // number per slot.
  const u8 ranks0 = channel.Dimm[0].Present ? channel.Dimm[0].RankCount : 0;
  const u8 ranks1 = channel.Dimm[1].Present ? channel.Dimm[1].RankCount : 0;
  const OdtSettings odt = OdtForPopulation(ranks0, ranks1, host.DdrFrequency != 0);
  channel.OdtRdCtl = odt.RdCtl;
  channel.OdtWrCtl = odt.WrCtl;
  // Every slot and rank record is written, absent ones included, so no record keeps a termination
  // value from an earlier population.
  for (u8 s = 0; s < kDimmSlots; ++s)
    for (u8 r = 0; r < kMaxRanks; ++r) {
      HostRankRecord& rank = RankOf(host, ddr, s, r);
      rank.RttNom = odt.RttNom[s][r];
      rank.RttWr = odt.RttWr[s];
    }
  // Each case other than Supported traces and then falls through to the warning, but the function
  // still succeeds because the table's settings are already stored.
  switch (odt.Mix) {
    case OdtMix::Supported: return MRC_SUCCESS;
    case OdtMix::Slot1MoreRanks:
      TraceMessage(TRACE_TRAIN, "MRC - Ch: %d, Amb: %d, DIMM1 HAS MORE RANKS THAN DIMM0 (%d vs. %d)\n", smi, ddr, ranks1,
                   ranks0);
      break;
    case OdtMix::QuadWithUnknown:
      TraceMessage(TRACE_TRAIN,
                   "MRC - Ch: %d, Amb: %d, DIMM0 has 4 ranks, while DIMM1 reports %d ranks.  Unknown odt settings for "
                   "this config!\n",
                   smi, ddr, ranks1);
      break;
    case OdtMix::Slot1WithoutSlot0:
      TraceMessage(TRACE_TRAIN, "MRC - Ch: %d, Amb: %d, Non-supported config.  DIMM1 present without DIMM0\n", smi, ddr);
      break;
    case OdtMix::UnhandledRanks:
      TraceMessage(TRACE_TRAIN, "MRC - Ch: %d, Amb: %d, Dimm 0 said to be present, but unhandled %d ranks reported\n",
                   smi, ddr, ranks0);
      break;
  }
  // The location byte is ddr * 4 + 1; for example, DDR channel 1 gives 5.
  LogWarning(host, kWarnDimmMix, smi, static_cast<u8>(ddr * 4 + 1), 0xFF);
  return MRC_SUCCESS;
}

}  // namespace sillet
