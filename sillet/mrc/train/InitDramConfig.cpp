// A DDR channel's rank configuration, chip select map and slot words, its
// termination, and the slot mode of its command unit.
#include "ChannelWords.h"
#include "InterfaceConfig.h"
#include "TrainCommon.h"

namespace sillet {

MrcStatus InitDramConfig(Host& host, u8 smi, u8 ddr) {
  const HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
  const u8 id = channel.ChannelId;
  // Slots start zeroed. Every rank record is copied, and DramConfig then looks only at the first
  // RankCount of each present slot.
  ConfigSlot slots[kDimmSlots]{};
  for (u8 s = 0; s < kDimmSlots; ++s) {
    const HostDimm& dimm = channel.Dimm[s];
    slots[s].Present = dimm.Present;
    slots[s].RankCount = dimm.RankCount;
    for (u8 r = 0; r < kMaxRanks; ++r) {
      const HostRankRecord& rank = RankOf(host, ddr, s, r);
      slots[s].Rank[r] = {rank.Enabled, rank.RankBit0, rank.PhysicalRank, rank.M5};
    }
  }
  const DramConfigWords w = DramConfig(slots);
  TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_DRAM_CONFIG, w.Config));
  u32 map = 0;
  TRAIN_TRY(ReadAmbCfgInband(host, smi, id, BUF_RANK_MAP, &map));
  // Keeps bits 2:0 of each map nibble. Bit 3 is then set only on the chip selects of enabled ranks
  // and cleared on all others.
  TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_RANK_MAP, (map & 0x77777777) | w.Map));
  TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_SLOT_WORD0, w.Slot[0]));
  TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_SLOT_WORD1, w.Slot[1]));

  // The ODT control words written next are read from the channel after SetOdtCtl returns.
  TRAIN_TRY(SetOdtCtl(host, smi, ddr));
  TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_ODT_RD_CTL, channel.OdtRdCtl));
  TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_ODT_WR_CTL, channel.OdtWrCtl));
  TraceMessage(TRACE_TRAIN, "MRC - OdtRdCtl:  0x%x, OdtWrCtl:  0x%x\n", channel.OdtRdCtl, channel.OdtWrCtl);

  const u32 mode = SlotModeBits(channel.QuadRankDimms, channel.SlotsInUse);
  // The slot mode is both mask and value, so its bits are set and every other bit of the command
  // control register is left as read.
  return ModifyAmbCfgInband(host, smi, id, DcalControlRegister(host), mode, mode);
}

}  // namespace sillet
