// The pass criterion of a training step for one rank: the state machine's
// pass bit and a non-zero result on every strobe. Results of two ranks
// that share their lane fields are averaged into the fields.
#include "TrainCommon.h"
#include "WriteLevelMath.h"

namespace sillet {

namespace {

// Logged for every failed or zero result; a failed step also logs warning step + 1.
constexpr u16 kWarnTraining = 13;

const char* StepName(u8 step) {
  switch (step) {
    case 1: return "RDDQDQS";
    case 2: return "RECEIVEENABLE";
    case 4: return "WRITELEVELING";
    // Any step other than 1, 2 or 4 is reported as write DQ/DQS.
    default: return "WRDQDQS";
  }
}
const char* ZeroText(u8 step) {
  switch (step) {
    case 1: return "Read DQS delay is zero on - S%d.Br%d.Ch%d.Ddr%d.D%d.R%d.St%2d\n";
    case 2: return "Receive Enable Delay is zero on - S%d.Br%d.Ch%d.Ddr%d.D%d.R%d.St%2d\n";
    case 4: return "Write Levelling Delay is zero on - S%d.Br%d.Ch%d.Ddr%d.D%d.R%d.St%2d\n";
    default: return "TxDQDQDelay Delay is zero on - S%d.Br%d.Ch%d.Ddr%d.D%d.R%d.St%2d\n";
  }
}

// Reads and keeps every strobe's result; false when one is zero.
MrcStatus KeepResults(Host& host, u8 step, u8 smi, u8 ddr, u8 slot, u8 rank, bool* zero) {
  // Results go into the saved table under the rank's lane class (M2 & 3). When the previous rank
  // has the same M2, the two ranks share pad fields. In that case the new result is averaged with
  // the stored one, and the average is written back to the pad. The scan returns at the first zero
  // strobe with *zero set; strobes already done keep their new values.
  HostDimm& dimm = host.Smi[smi].Ddr[ddr].Dimm[slot];
  const u8 id = DdrIdOf(host, smi, ddr);
  const u8 laneClass = RankOf(host, ddr, slot, rank).M2 & 3;
  const bool shared = rank != 0 && RankOf(host, ddr, slot, rank - 1).M2 == RankOf(host, ddr, slot, rank).M2;
  u16(&table)[kStrobes][kTrainingSteps] = host.TrainingSave.Smi[smi].Trained[ddr][laneClass];
  // Column of this step in the table's per-strobe row.
  const u8 k = StepIndex(step);
  *zero = false;
  for (u8 strobe = 0; strobe < StrobeCount(dimm); ++strobe) {
    if (!StrobeExists(dimm, strobe)) continue;
    const u16 field = ResultField(host, laneClass, strobe, step);
    u32 raw = 0;
    TRAIN_TRY(ReadPadField(host, smi, id, kPortChain, field, &raw));
    if (raw == 0) {
      TraceMessage(TRACE_TRAIN, ZeroText(step), host.Socket, host.Branch, smi, ddr, slot, rank, strobe);
      *zero = true;
      return MRC_SUCCESS;
    }
    s32 value = static_cast<s32>(raw);
    if (shared) {
      const s32 old = table[strobe][k];
      // Write levelling is unwrapped against the stored value before averaging. WriteLevel keeps
      // this rank's own result, not the average.
      if (step == 4) value = UnwrapWriteLevel(old, value);
      if (step == 4) dimm.WriteLevel[rank][strobe] = static_cast<u16>(value);
      value = AverageShared(old, value);
      TRAIN_TRY(WritePadField(host, smi, id, kPortChain, field, static_cast<u32>(value), 0));
    } else if (step == 4) {
      dimm.WriteLevel[rank][strobe] = static_cast<u16>(value);
    }
    // Shared ranks store the average, unshared ranks the raw value.
    table[strobe][k] = static_cast<u16>(value);
  }
  return MRC_SUCCESS;
}

// Leaves the channel as the next step expects it: no training delay code,
// every rank's MR1 back from write levelling, a fresh FIFO.
MrcStatus AfterCheck(Host& host, u8 step, u8 smi, u8 ddr) {
  HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
  const u8 id = channel.ChannelId;
  // Step 8 leaves the training delay code in place; every other step clears it.
  if (step != 8) TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_TRAINING_DELAY, 0));
  // After write levelling, each enabled rank's saved MR1 goes back to both the shadow register and
  // the DRAM. MB type 2 has a shadow per rank, MB1 a single one. Bit 15 of the training mode is
  // then cleared.
  if (step == 4) {
    for (u8 s = 0; s < kDimmSlots; ++s) {
      const HostDimm& dimm = channel.Dimm[s];
      for (u8 r = 0; r < dimm.RankCount && r < kMaxRanks; ++r) {
        if (!RankOf(host, ddr, s, r).Enabled) continue;
        const u16 shadow = dimm.Mr[r][1];
        TRAIN_TRY(WriteAmbCfgInband(host, smi, id, host.MbType == 2 ? BufferMr1Shadow(s, r) : BUF_MR1_SHADOW_MB1,
                                    shadow));
        TRAIN_TRY(MrsWrite(host, smi, ddr, s, r, shadow, 1));
      }
    }
    TRAIN_TRY(ModifyAmbCfgInband(host, smi, id, BUF_TRAINING_MODE, Bit(15), 0));
  }
  // The FIFO is reset after every step, whatever the step.
  return resetFIFO(host, smi, ddr);
}

}  // namespace

MrcStatus CheckTrainingResult(Host& host, u8 step, u8 slot, u8 rank) {
  MrcStatus result = MRC_SUCCESS;
  for (u8 smi = 0; smi < kSmiChannels; ++smi)
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      // Only channels where this rank took part are checked and logged.
      if (!RankTrained(host, smi, ddr, slot, rank)) continue;
      u32 status = 0;
      TRAIN_TRY(ReadAmbCfgInband(host, smi, DdrIdOf(host, smi, ddr), BUF_TRAINING_STATUS, &status));
      // Steps 1, 2, 4 and 8 shift into bits 3, 4, 5 and 6.
      const bool passed = (status & (static_cast<u32>(step) << 3)) != 0;  // bits 3-6
      TraceMessage(TRACE_TRAIN, "%s RESULT (Socket %d Branch %d Ch %d Ddr %d Dimm %d Rank %d) ==> %s\n", StepName(step),
                   host.Socket, host.Branch, smi, ddr, slot, rank, passed ? "PASSED" : "FAILED");
      bool zero = false;
      // Results are kept only after a pass, so a failed rank leaves the saved table unchanged.
      if (passed) TRAIN_TRY(KeepResults(host, step, smi, ddr, slot, rank, &zero));
      // Location code ddr * 4 + slot; for example DDR 1, slot 1 gives 5.
      const u8 where = static_cast<u8>(ddr * 4 + slot);
      if (!passed) {
        LogWarning(host, kWarnTraining, smi, where, rank);
        LogWarning(host, step + 1, smi, where, rank);
      } else if (zero) {
        LogWarning(host, kWarnTraining, smi, where, rank);
      }
      // The channel is restored before a failed DIMM is disabled.
      TRAIN_TRY(AfterCheck(host, step, smi, ddr));
      // A failure does not stop the loop: the remaining channels are still checked, and the
      // failure status is returned at the end.
      if (!passed || zero) {
        DisableDdrChannel(host, ddr, slot, kFailTraining);
        result = MRC_DDR_TRAINING_FAILURE;
      }
    }
  return result;
}

}  // namespace sillet
