// The training sequence of stage 15: the state machine's four steps, then
// the fix-ups, reference voltages and margining the options ask for.
#include "../MemCheckpoint.h"
#include "Searches.h"
#include "TrainCommon.h"

namespace sillet {

namespace {

// Runs read DQ/DQS, receive enable, write levelling and write DQ/DQS in that order, with a
// checkpoint before each step. The first failing status ends the sequence, so TrainingComplete is
// set only when every step and every enabled option succeeds.
MrcStatus Sequence(Host& host) {
  const u8 socket = host.Socket, branch = host.Branch;
  MemCheckpoint(socket, branch, kCheckpointReadDq, 0x4D525154);
  TraceMessage(TRACE_TRAIN, "\nRead DQ/DQS\n");
  TRAIN_TRY(RunTrainingStep(host, 0x6901, 1));
  MemCheckpoint(socket, branch, kCheckpointReceiveEnable, 0x4D524554);
  TraceMessage(TRACE_TRAIN, "\nReceive Enable\n");
  TRAIN_TRY(RunTrainingStep(host, 0x7101, 2));
  MemCheckpoint(socket, branch, kCheckpointWriteLeveling, 0x4D574C54);
  TraceMessage(TRACE_TRAIN, "\nWrite Leveling\n");
  TRAIN_TRY(RunTrainingStep(host, 0x5901, 4));
  // The write levelling fix-up runs between write levelling and the write DQ/DQS step that builds
  // on it.
  if (host.Options & kOptionDqsFixups) {
    TraceMessage(TRACE_TRAIN, "\nWrite Leveling Fix-up\n");
    TRAIN_TRY(WriteLevelFixup(host));
  }
  MemCheckpoint(socket, branch, kCheckpointWriteDq, 0x4D574454);
  TraceMessage(TRACE_TRAIN, "\nWrite DQ/DQS\n");
  TRAIN_TRY(RunTrainingStep(host, 0x3901, 8));
  if (host.Options2 & kOption2WriteToWrite) TRAIN_TRY(WriteToWriteCheck(host));
  // The receive DQS adjuster runs before the transmit DQ adjuster. If it reports failures, it runs
  // again after the transmit pass, and only that second result counts toward the verdict.
  if (host.Options & kOptionDqsFixups) {
    u32 rx = RxDqsAdjuster(host);
    const u32 tx = TxDqAdjuster(host);
    u32 result = tx;
    if (rx != 0) {
      TraceMessage(TRACE_TRAIN, "\nRe-running RdDqs Fix-up\n");
      rx = RxDqsAdjuster(host);
      result |= rx;
    }
    // Any lane failure bit left by either adjuster fails training.
    if (result != 0) {
      TraceMessage(TRACE_TRAIN, "Fatal Error! Lane failures during Dqs clean-up!\n");
      return MRC_DDR_TRAINING_FAILURE;
    }
  }
  if (host.Options & kOptionReadVref) TRAIN_TRY(TrainReadVref(host));
  // Write reference voltage training runs only on buffer type 2.
  if (host.MbType == 2 && (host.Options & kOptionWriteVref)) TRAIN_TRY(TrainWriteVref(host));
  // Rank margining runs both before and after the command-to-data tuning whenever its option is
  // set.
  if (host.Options & kOptionRankMargin) TRAIN_TRY(RankMargining(host, 8));
  if (host.Options & kOptionCmd2Data) TRAIN_TRY(TuneCmd2Data(host));
  if (host.Options & kOptionRankMargin) TRAIN_TRY(RankMargining(host, 8));
  host.TrainingComplete = 1;
  return MRC_SUCCESS;
}

}  // namespace

MrcStatus TrainDDRChannels(Host& host) {
  TraceMessage(TRACE_TRAIN, "MRC - TrainDDRChannels[START]\n");
  TRAIN_TRY(Sequence(host));
  TraceMessage(TRACE_TRAIN, "MRC - TrainDDRChannels[END]\n");
  return MRC_SUCCESS;
}

}  // namespace sillet
