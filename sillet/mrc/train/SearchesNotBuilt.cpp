// The searches of the training sequence that are not built yet.
#include "Searches.h"
#include "TrainCommon.h"

namespace sillet {

namespace {
void NotBuilt(const char* name) { TraceMessage(TRACE_TRAIN, "MRC - %s: not in this build\n", name); }
}  // namespace

// Step 5 of the command clock training: with the clock delay where it is,
// turn the DDR pads on and bring every enabled rank up from reset.
MrcStatus CommandClkTraining(Host& host) {
  NotBuilt("CommandClkTraining");
  for (u8 smi = 0; smi < kSmiChannels; ++smi)
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
      if (!channel.HasDimms) continue;
      TRAIN_TRY(ModifyAmbCfgInband(host, smi, channel.ChannelId, BUF_PAD_CONTROL_D4, 0x1F, 0x1F));
      for (u8 slot = 0; slot < kDimmSlots; ++slot) {
        const HostDimm& dimm = channel.Dimm[slot];
        if (!dimm.Present || dimm.Failed) continue;
        for (u8 rank = 0; rank < dimm.RankCount && rank < kMaxRanks; ++rank) {
          if (!RankOf(host, ddr, slot, rank).Enabled) continue;
          TRAIN_TRY(resetFIFO(host, smi, ddr));
          TRAIN_TRY(JedecInitRank(host, smi, ddr, slot, rank));
        }
      }
    }
  return MRC_SUCCESS;
}

MrcStatus CoarseDelayTraining(Host&) { return NotBuilt("CoarseDelayTraining"), MRC_SUCCESS; }
MrcStatus WriteLevelFixup(Host&) { return NotBuilt("WriteLevelFixup"), MRC_SUCCESS; }
MrcStatus WriteToWriteCheck(Host&) { return NotBuilt("WriteToWriteCheck"), MRC_SUCCESS; }
u32 RxDqsAdjuster(Host&) { return NotBuilt("RxDqsAdjuster"), 0; }
u32 TxDqAdjuster(Host&) { return NotBuilt("TxDqAdjuster"), 0; }
MrcStatus TrainReadVref(Host&) { return NotBuilt("TrainReadVref"), MRC_SUCCESS; }
MrcStatus TrainWriteVref(Host&) { return NotBuilt("TrainWriteVref"), MRC_SUCCESS; }
MrcStatus RankMargining(Host&, u8) { return NotBuilt("RankMargining"), MRC_SUCCESS; }
MrcStatus TuneCmd2Data(Host&) { return NotBuilt("TuneCmd2Data"), MRC_SUCCESS; }
MrcStatus DDRPadScanMisc(Host&) { return NotBuilt("DDRPadScanMisc"), MRC_SUCCESS; }

}  // namespace sillet
