// One step of the buffer's training state machine, rank by rank: every DDR
// channel that has the rank starts together, then each is polled to the
// end and the results are judged.
#include "TrainCommon.h"
#include "WriteLevelMath.h"

namespace sillet {

namespace {

constexpr u64 kStepMicroseconds = 10000000;  // 10 s
constexpr u32 kPollMicroseconds = 100;       // a step takes tens of microseconds
constexpr u16 kStartReadDqs = 25, kStartReceiveEnable = 400, kWriteDqsAfterLevel = 29;

// Writes 0 to a strobe's A and B fields of the step and the start value to
// its result field.
MrcStatus StartFields(Host& host, u8 smi, u8 ddr, u8 slot, u8 laneClass, u8 step, s32 start) {
  const HostDimm& dimm = host.Smi[smi].Ddr[ddr].Dimm[slot];
  const u8 id = DdrIdOf(host, smi, ddr);
  for (u8 strobe = 0; strobe < StrobeCount(dimm); ++strobe) {
    if (!StrobeExists(dimm, strobe)) continue;
    TRAIN_TRY(WritePadField(host, smi, id, kPortChain, StepAField(host, strobe, step), 0, 0));
    TRAIN_TRY(WritePadField(host, smi, id, kPortChain, StepBField(host, strobe, step), 0, 0));
    TRAIN_TRY(WritePadField(host, smi, id, kPortChain, ResultField(host, laneClass, strobe, step),
                            static_cast<u32>(start), 0));
  }
  return MRC_SUCCESS;
}

// MR1 of (slot, rank) as the buffer or the DRAM should see it now.
MrcStatus SetMr1(Host& host, u8 smi, u8 ddr, u8 slot, u8 rank, u16 value) {
  if (host.MbType == 1) return MrsWrite(host, smi, ddr, slot, rank, value, 1);
  return WriteAmbCfgInband(host, smi, DdrIdOf(host, smi, ddr), BufferMr1Shadow(slot, rank), value);
}

// The write levelling starting value of a rank: its clock's delay (DDR
// channel 1 uses the mirrored clock class) plus the board's flight time.
MrcStatus WriteLevelStart(Host& host, u8 smi, u8 ddr, u8 slot, u8 rank, s32* guess) {
  const HostRankRecord& record = RankOf(host, ddr, slot, rank);
  const u8 clockClass = ddr == 1 ? static_cast<u8>(3 - (record.M12 & 3)) : record.M12;
  u32 raw = 0;
  TRAIN_TRY(ReadPadField(host, smi, DdrIdOf(host, smi, ddr), kPortChain, ClockDelayField(host, clockClass), &raw));
  const s32 clk = SignedClockDelay(raw);
  *guess = WriteLevelGuess(clk, host.DdrFrequency);
  TraceMessage(TRACE_TRAIN, "S%d.Br%d.Ch%d.Ddr%d.D%d.Cs%d ClkDelay: %3d,  TmpWLGuess: %3d, WLGuess: %3d\n", host.Socket,
               host.Branch, smi, ddr, slot, record.M5, clk, *guess, *guess);
  return MRC_SUCCESS;
}

MrcStatus StartRank(Host& host, u32 modeWord, u8 step, u8 smi, u8 ddr, u8 slot, u8 rank) {
  HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
  const HostRankRecord& record = RankOf(host, ddr, slot, rank);
  const u8 id = channel.ChannelId;
  TraceMessage(TRACE_TRAIN, "Start DDR train (%d) on Ch%d.Ddr%d.Dimm%d.Cs%d\n", step, smi, ddr, slot, record.M5);
  if (step == 1 || step == 2) {
    TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_TRAINING_DELAY, 0x10));
    TRAIN_TRY(StartFields(host, smi, ddr, slot, record.M2, step, step == 1 ? kStartReadDqs : kStartReceiveEnable));
  } else if (step == 4) {
    if (host.MbType == 1) modeWord |= 0x8000;
    for (u8 s = 0; s < kDimmSlots; ++s) {
      const HostDimm& dimm = channel.Dimm[s];
      if (!dimm.Present || dimm.Failed) continue;
      for (u8 r = 0; r < dimm.RankCount && r < kMaxRanks; ++r) {
        if (!RankOf(host, ddr, s, r).Enabled) continue;
        const u16 shadow = dimm.Mr[r][1];
        const u16 mr1 = (s == slot && r == rank) ? shadow | 0x80 : shadow | 0x1000;  // levelling / outputs off
        TRAIN_TRY(SetMr1(host, smi, ddr, s, r, mr1));
      }
    }
    TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_TRAINING_DELAY, (channel.DelayCodes >> (4 * (rank + 4 * slot))) & 0xF));
    s32 guess = 0;
    TRAIN_TRY(WriteLevelStart(host, smi, ddr, slot, rank, &guess));
    TRAIN_TRY(StartFields(host, smi, ddr, slot, record.M2, step, guess));
  } else {
    s32 guess = 0;
    TRAIN_TRY(WriteLevelStart(host, smi, ddr, slot, rank, &guess));
    TRAIN_TRY(StartFields(host, smi, ddr, slot, record.M2, step, guess + kWriteDqsAfterLevel));
    const u16 shadow = channel.Dimm[slot].Mr[rank][1];
    if (host.MbType == 2)
      TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BufferMr1Shadow(slot, rank), shadow));
    else
      TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_MR1_SHADOW_MB1, shadow));
  }
  const u32 mode = (modeWord & ~0xE1u) | (static_cast<u32>(record.M5 & 7) << 5);
  TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_TRAINING_MODE, mode));
  return WriteAmbCfgInband(host, smi, id, BUF_TRAINING_MODE, mode | 1);
}

MrcStatus PollRank(Host& host, u8 step, u8 smi, u8 ddr, u8 slot, u8 rank) {
  const u8 id = DdrIdOf(host, smi, ddr);
  const u8 cs = RankOf(host, ddr, slot, rank).M5;
  TraceMessage(TRACE_TRAIN, "Poll DDR train (%d) status on Ch%d.Ddr%d.Dimm%d.Cs%d\n", step, smi, ddr, slot, cs);
  const u64 start = ReadUncoreClock(host.Socket);
  for (;;) {
    u32 status = 0;
    TRAIN_TRY(ReadAmbCfgInband(host, smi, id, BUF_TRAINING_STATUS, &status));
    if (status & Bit(7)) return MRC_SUCCESS;
    if (ElapsedMicroseconds(&host, start) >= kStepMicroseconds) break;
    MicroSecondDelay(&host, kPollMicroseconds);
  }
  TraceMessage(TRACE_TRAIN, "DDR training FSM never completed Training Step (%d) on Ch%d.Ddr%d.Dimm%d.Cs%d\n", step,
               smi, ddr, slot, cs);
  // Training goes on with the other DDR channel; when this was the last
  // one, the branch ends with the status of a training failure.
  return DisableDdrChannel(host, ddr, kDisableChannel, kFailTraining);
}

}  // namespace

MrcStatus RunTrainingStep(Host& host, u32 modeWord, u8 step) {
  for (u8 slot = 0; slot < kDimmSlots; ++slot)
    for (u8 rank = 0; rank < kMaxRanks; ++rank) {
      bool any = false;
      for (u8 smi = 0; smi < kSmiChannels; ++smi)
        for (u8 ddr = 0; ddr < kDdrChannels; ++ddr)
          if (RankTrained(host, smi, ddr, slot, rank)) {
            TRAIN_TRY(StartRank(host, modeWord, step, smi, ddr, slot, rank));
            any = true;
          }
      if (!any) continue;
      for (u8 smi = 0; smi < kSmiChannels; ++smi)
        for (u8 ddr = 0; ddr < kDdrChannels; ++ddr)
          if (RankTrained(host, smi, ddr, slot, rank)) TRAIN_TRY(PollRank(host, step, smi, ddr, slot, rank));
      // A failed rank takes its DDR channel with it; the branch goes on
      // while the other DDR channel still has DIMMs.
      const MrcStatus check = CheckTrainingResult(host, step, slot, rank);
      if (check == MRC_DDR_TRAINING_FAILURE) {
        if (host.Smi[0].Ddr[0].HasDimms == host.Smi[0].Ddr[1].HasDimms) return MRC_DDR_TRAINING_FAILURE;
      } else if (check != MRC_SUCCESS) {
        return check;
      }
    }
  if (step == 2)
    for (u8 smi = 0; smi < kSmiChannels; ++smi)
      for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
        if (!host.Smi[smi].Ddr[ddr].HasDimms) continue;
        const MrcStatus status = SetOdtTiming(host, smi, ddr, 8, 2);
        if (status == MRC_DDR_TRAINING_FAILURE)
          DisableDdrChannel(host, ddr, kDisableChannel, kFailTraining);
        else if (status != MRC_SUCCESS)
          return status;
      }
  return MRC_SUCCESS;
}

}  // namespace sillet
