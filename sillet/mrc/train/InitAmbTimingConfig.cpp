// The buffer's DRAM timing registers of every DDR channel, from the
// branch's clock counts, and each DIMM's organisation word.
#include "../MemCheckpoint.h"
#include "../dimm/TechnologyTable.h"
#include "ChannelWords.h"
#include "InterfaceConfig.h"
#include "TrainCommon.h"

namespace sillet {

MrcStatus InitAmbTimingConfig(Host& host) {
  MemCheckpoint(host.Socket, host.Branch, kCheckpointBufferTimings, 0x4D414366);
  const DramClocks& c = host.Clocks;
  const u16 cwl = host.Cwl;
  for (u8 smi = 0; smi < kSmiChannels; ++smi)
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
      const u8 id = channel.ChannelId;
      u32 control = 0;
      TRAIN_TRY(ReadAmbCfgInband(host, smi, id, BUF_DRAM_CONTROL, &control));
      // Bit 31 is cleared and the latencies are replaced, while the other bits read from the
      // buffer are kept.
      control = DramControlWord(control, c.nCL, cwl, (host.Options & kOptionAdditiveLatency) != 0);
      TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_DRAM_CONTROL, control));
      // The second write repeats the same word with bit 29 set, so bit 29 rises only after the
      // latencies are already in place.
      TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_DRAM_CONTROL, control | Bit(29)));

      TRAIN_TRY(ModifyAmbCfgInband(host, smi, id, BUF_PAD_CONTROL_D4, 0x7F0, 0x7F0));

      // Frequency index 0 gets RdCasLatency 5 and every other index 4, in bits 10:8. Bits 28:26
      // are then set to 4.
      const u32 readLatency = host.DdrFrequency == 0 ? 5 : 4;
      TraceMessage(TRACE_TRAIN, "S%d.Br%d.Ch%d.Ddr%d: RdCasLatency is %d\n", host.Socket, host.Branch, smi, ddr,
                   readLatency);
      TRAIN_TRY(ModifyAmbCfgInband(host, smi, id, BUF_READ_LATENCY, FieldMask(10, 8), readLatency << 8));
      TRAIN_TRY(ModifyAmbCfgInband(host, smi, id, BUF_READ_LATENCY, FieldMask(28, 26), 4u << 26));

      // Holds the same gap written to timing 78; for example nCL 7 and CWL 6 give 7.
      host.CasMinusCwl = static_cast<u8>(c.nCL - cwl + 6);
      // The write gap is CWL + 4 + nWTR; for example 6 + 4 + 4 = 14.
      TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_TIMING_78,
                                  Timing78Word(c.nCL - cwl + 6, cwl + 4 + c.nWTR, host.MbType, c.nRAS, c.nRTP)));
      TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_TIMING_7C, Timing7CWord(c.nWR, c.nRC, c.nRCD, c.nRP)));

      // Clears the RCOMP engine bit, leaving the rest of the FIFO control as read.
      TRAIN_TRY(ModifyAmbCfgInband(host, smi, id, BUF_FIFO_CONTROL, Bit(15), 0));
      TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_REFRESH, RefreshWord(c.nRFC, host.nREFI, channel.RefreshFlags)));
      TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_SELF_REFRESH, SelfRefreshWord(c.nXSNR)));
      TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_TIMING_76, 0x1703));

      for (u8 s = 0; s < kDimmSlots; ++s) {
        const HostDimm& dimm = channel.Dimm[s];
        // Absent, failed or unmapped DIMMs keep their old organisation word, and their register is
        // not written.
        if (!dimm.Present || dimm.Failed || dimm.TechIndex >= kTechnologyEntries) continue;
        // Technology entries are kTechnologyEntryBytes apart, indexed by the DIMM's TechIndex.
        const u8* tech = &host.TechnologyTable[dimm.TechIndex * kTechnologyEntryBytes];
        channel.Organisation[s] =
            OrganisationWord(tech[kTechWidth], dimm.RankCount, tech[kTechRowBits], tech[kTechColumnBits]);
        TRAIN_TRY(WriteAmbCfgInband(host, smi, id, s == 0 ? BUF_ORGANISATION0 : BUF_ORGANISATION1,
                                    channel.Organisation[s]));
      }
    }
  return MRC_SUCCESS;
}

}  // namespace sillet
