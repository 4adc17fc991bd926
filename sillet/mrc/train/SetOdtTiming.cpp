// A DDR channel's ODT timing register for its burst length and the step of
// the training it follows.
#include "OdtTimingFields.h"
#include "TrainCommon.h"

namespace sillet {

namespace {
constexpr u16 kWarnOdtTiming = 22;
}

MrcStatus SetOdtTiming(Host& host, u8 smi, u8 ddr, u8 burstLength, u8 cleanupStep) {
  HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
  // A channel without DIMMs touches no register and reports success.
  if (!channel.HasDimms) return MRC_SUCCESS;
  const u8 id = channel.ChannelId;
  u32 latency = 0, old = 0;
  TRAIN_TRY(ReadAmbCfgInband(host, smi, id, BUF_READ_LATENCY, &latency));
  TRAIN_TRY(ReadAmbCfgInband(host, smi, id, BUF_ODT_TIMING, &old));

  OdtTimingInput in{};
  in.BurstLength = burstLength;
  in.nCL = host.Clocks.nCL;
  in.Cwl = host.Cwl;
  // Bits 10:8 of the buffer's read latency register.
  in.ReadLatency = static_cast<u8>((latency >> 8) & 7);
  in.Option7 = (host.Options & kOptionAdditiveLatency) != 0;
  // MinRecEn starts at 511 and MaxRecEn at 0 from the zero initialiser, so the first value found
  // replaces both; if nothing is found they stay at 511 and 0 and Found stays false.
  in.MinRecEn = 511;
  // Receive enable results are scanned only at clean-up step 2; the other steps pass no receive
  // enable range.
  if (cleanupStep == 2) {
    for (u8 s = 0; s < kDimmSlots; ++s) {
      const HostDimm& dimm = channel.Dimm[s];
      if (!dimm.Present || dimm.Failed) continue;
      for (u8 r = 0; r < dimm.RankCount && r < kMaxRanks; ++r) {
        const HostRankRecord& rank = RankOf(host, ddr, s, r);
        if (!rank.Enabled) continue;
        for (u8 strobe = 0; strobe < StrobeCount(dimm); ++strobe) {
          if (!StrobeExists(dimm, strobe)) continue;
          u32 v = 0;
          // Step 2 selects each strobe's receive enable result field for the rank's lane class.
          TRAIN_TRY(ReadPadField(host, smi, id, kPortChain, ResultField(host, rank.M2, strobe, 2), &v));
          in.Found = true;
          if (v < in.MinRecEn) in.MinRecEn = static_cast<u16>(v);
          if (v > in.MaxRecEn) {
            in.MaxRecEn = static_cast<u16>(v);
            // Records the rank holding the largest receive enable value as slot * 4 + rank; for
            // example, slot 1 rank 2 gives 6. Because the test is a strict greater-than, the first
            // rank wins a tie.
            channel.LongestTraceRank = static_cast<u8>(s * 4 + r);
          }
        }
      }
    }
  }
  OdtTiming t{};
  // Either failure logs a warning at location ddr * 4 + 3 and returns before the register is
  // written, so the old ODT timing stays in place.
  switch (ComputeOdtTiming(cleanupStep, in, old, &t)) {
    case OdtTimingResult::Ok: break;
    case OdtTimingResult::NoReceiveEnable:
      TraceMessage(TRACE_TRAIN,
                   "No Min/Max RecEnDelay Found (%d, %d).  Setting to 0.  Hanging to see why this happened.\n",
                   in.MinRecEn, in.MaxRecEn);
      LogWarning(host, kWarnOdtTiming, smi, static_cast<u8>(ddr * 4 + 3), 0xFF);
      return MRC_DDR_TRAINING_FAILURE;
    case OdtTimingResult::IllegalStep:
      TraceMessage(TRACE_TRAIN, "Illegal Value %d passed into SetOdtTiming for CleanupStep!\n", cleanupStep);
      LogWarning(host, kWarnOdtTiming, smi, static_cast<u8>(ddr * 4 + 3), 0xFF);
      return MRC_DDR_TRAINING_FAILURE;
  }
  // Reached only on Ok, and writes the word packed from the computed widths and delays.
  TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_ODT_TIMING, OdtTimingWord(t)));
  TraceMessage(TRACE_TRAIN,
               "S%d.Br%d.Ch%d.Ddr%d:  MCODT_width: 0x%x, MCODT_delay: 0x%x, ODT_Rd_width: 0x%x, ODT_Rd_delay: 0x%x, "
               "ODT_Wr_width: 0x%x, ODT_Wr_delay: 0x%x\n",
               host.Socket, host.Branch, smi, ddr, t.McOdtWidth, t.McOdtDelay, t.RdWidth, t.RdDelay, t.WrWidth,
               t.WrDelay);
  return MRC_SUCCESS;
}

}  // namespace sillet
