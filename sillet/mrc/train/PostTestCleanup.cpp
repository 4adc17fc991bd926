// Stage 18: after the self test, switch every DDR channel to burst chop 4.
#include "ChannelWords.h"
#include "TrainCommon.h"

namespace sillet {

MrcStatus PostTestCleanup(Host& host) {
  const DramClocks& c = host.Clocks;
  for (u8 smi = 0; smi < kSmiChannels; ++smi)
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
      const u8 id = channel.ChannelId;
      TRAIN_TRY(ModifyAmbCfgInband(host, smi, id, BUF_DRAM_CONTROL, Bit(31) | Bit(17) | Bit(8), 0));
      const MrcStatus odt = SetOdtTiming(host, smi, ddr, 4, 5);
      // A training failure from the ODT timing drops only this DDR channel and moves on. Any other
      // error ends the whole cleanup.
      if (odt == MRC_DDR_TRAINING_FAILURE) {
        DisableDdrChannel(host, ddr, kDisableChannel, kFailTraining);
        continue;
      }
      if (odt != MRC_SUCCESS) return odt;
      // Example: nCL 11 and Cwl 8 give 11 - 8 + 4 = 7, stored here and packed into the timing 78
      // word.
      host.CasMinusCwl = static_cast<u8>(c.nCL - host.Cwl + 4);
      TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_TIMING_78,
                                  Timing78Word(c.nCL - host.Cwl + 4, host.Cwl + 2 + c.nWTR, host.MbType, c.nRAS, c.nRTP)));
      // Done once per SMI channel through port 0. Bit 8 of DDR control is cleared, then the bits s
      // + 4 * d of present DIMMs in the DIMM enables word; slot 1 of DDR channel 1 is bit 5.
      if (ddr == 0) {
        TRAIN_TRY(ModifyAmbCfgInband(host, smi, 0, BUF_DDR_CONTROL, Bit(8), 0));
        u32 dimms = 0;
        for (u8 d = 0; d < kDdrChannels; ++d)
          for (u8 s = 0; s < kDimmSlots; ++s)
            if (host.Smi[smi].Ddr[d].Dimm[s].Present) dimms |= Bit(s + 4 * d);
        TRAIN_TRY(ModifyAmbCfgInband(host, smi, 0, BUF_DIMM_ENABLES, dimms, 0));
      }
      for (u8 s = 0; s < kDimmSlots; ++s) {
        const HostDimm& dimm = channel.Dimm[s];
        if (!dimm.Present || dimm.Failed) continue;
        for (u8 r = 0; r < dimm.RankCount && r < kMaxRanks; ++r)
          if (RankOf(host, ddr, s, r).Enabled) TRAIN_TRY(MrsWrite(host, smi, ddr, s, r, dimm.Mr[r][0] | 0xA, 0));
      }
    }
  return MRC_SUCCESS;
}

}  // namespace sillet
