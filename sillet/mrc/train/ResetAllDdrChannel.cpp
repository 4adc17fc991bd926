// Puts every DDR channel's DRAM into reset with its clocks disabled, or
// takes it out of reset and enables the clock of every rank in use.
#include "TrainCommon.h"

namespace sillet {

MrcStatus ResetAllDdrChannel(Host& host, bool assert) {
  for (u8 smi = 0; smi < kSmiChannels; ++smi)
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      const HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
      const u8 id = channel.ChannelId;
      u32 control = 0, config = 0;
      TRAIN_TRY(ReadAmbCfgInband(host, smi, id, BUF_DRAM_CONTROL, &control));
      TRAIN_TRY(ReadAmbCfgInband(host, smi, id, BUF_DRAM_CONFIG, &config));
      if (assert) {
        TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_DRAM_CONTROL, control | Bit(28)));
        MicroSecondDelay(&host, 200);
        config &= ~FieldMask(19, 16);
      } else {
        TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_DRAM_CONTROL, control & ~Bit(28)));
        MicroSecondDelay(&host, 500);
        TRAIN_TRY(ResetFifoCore(host, smi, id));
        for (u8 slot = 0; slot < channel.SlotsInUse && slot < kDimmSlots; ++slot)
          for (u8 rank = 0; rank < channel.Dimm[slot].RankCount && rank < kMaxRanks; ++rank)
            if (RankOf(host, ddr, slot, rank).Enabled) config |= Bit(16 + slot + 2 * (rank & 1));
      }
      TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_DRAM_CONFIG, config));
    }
  return MRC_SUCCESS;
}

}  // namespace sillet
