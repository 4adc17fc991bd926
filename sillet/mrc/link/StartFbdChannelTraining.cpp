// Stage 11: the processor side trains the branch's two SMI links, checks
// that they came up and reports every lane that failed over to a spare.
#include "../../frame/Access.h"
#include "../../frame/Print.h"
#include "../../frame/Registers.h"
#include "../../frame/Timer.h"
#include "../../platform/ElectricalHooks.h"
#include "../MemCheckpoint.h"
#include "../McRegisters.h"
#include "../MrcAssert.h"
#include "LinkRegisters.h"
#include "SmiLink.h"

namespace sillet {

namespace {

// Bit 13 of the first option word hands the equaliser settings to the platform hook before
// training.
constexpr u32 kOptionSmiEqOverride = 1u << 13;
// Bits of R2_LINK_CONTROL, except kTxMaskHold, which is bit 28 of R2_LINK_TX_MASK.
constexpr u32 kApply = Bit(0), kStart = Bit(1), kCalibrate = Bit(5), kLinkHold = Bit(22), kTxMaskHold = Bit(28);
// 10 ms after a training start before the trained bit is read.
constexpr u32 kTrainingWaitUs = 10000;
// 20 ms for each pre-sequence state step.
constexpr u32 kLinkStepWaitUs = 20000;

u32 LinkState(const Host& host) { return ReadR(host, 2, R2_LINK_STATE) & 0xF; }

// The first processor type walks the link through disableB, calibrate and
// disableB again before training; a step that does not arrive only warns.
void LinkStatePreSequence(Host& host) {
  // The saved mask is kept so that only bit 28 is restored once the sequence ends.
  const u32 txMask = ReadR(host, 2, R2_LINK_TX_MASK);
  WriteR(host, 2, R2_LINK_TX_MASK, txMask & ~kTxMaskHold);
  // Hold is set first, then apply is pulsed: set, 42 us, then cleared in the same write that sets
  // start.
  u32 control = ReadR(host, 2, R2_LINK_CONTROL) | kLinkHold;
  WriteR(host, 2, R2_LINK_CONTROL, control);
  control |= kApply;
  WriteR(host, 2, R2_LINK_CONTROL, control);
  MicroSecondDelay(&host, 42);
  control = (control & ~kApply) | kStart;
  WriteR(host, 2, R2_LINK_CONTROL, control);
  MicroSecondDelay(&host, kLinkStepWaitUs);
  if (LinkState(host) != kLinkStateDisableB)
    TraceMessage(kTraceLink, "MRC - Warning:  Failed to Make it to 1st disableB\n");
  // Adding calibrate should move the link from disableB to the calibrate state.
  control |= kCalibrate;
  WriteR(host, 2, R2_LINK_CONTROL, control);
  MicroSecondDelay(&host, kLinkStepWaitUs);
  if (LinkState(host) != kLinkStateCalibrate)
    TraceMessage(kTraceLink, "MRC - Warning:  Failed to Make it to calibrate\n");
  // The unchanged control word is written once more, and the link is then expected back in
  // disableB.
  WriteR(host, 2, R2_LINK_CONTROL, control);
  MicroSecondDelay(&host, kLinkStepWaitUs);
  if (LinkState(host) != kLinkStateDisableB)
    TraceMessage(kTraceLink, "MRC - Warning:  Failed to Make it to 2nd disableB\n");
  // Puts back only bit 28 of the saved transmit mask; the other bits keep what the register holds.
  ModifyR(host, 2, R2_LINK_TX_MASK, kTxMaskHold, txMask);
  // Start and hold are dropped and apply is set and left set, so training begins from the register
  // settings.
  control &= ~(kStart | kLinkHold);
  WriteR(host, 2, R2_LINK_CONTROL, control);
  control |= kApply;
  WriteR(host, 2, R2_LINK_CONTROL, control);
  MicroSecondDelay(&host, 10);
}

void StartTraining(Host& host) {
  // Sets bits 31:26 of 0x9C before the start bit.
  ModifyR(host, 2, R2_LINK_9C, 0xFC000000, 0xFC000000);
  ModifyR(host, 2, R2_LINK_CONTROL, kStart, kStart);
}

// The link's refresh timing in the branch's model-specific register, on
// the socket's own processor only.
void ProgramLinkRefresh(Host& host) {
  // The unlock bit is set only around the MSR write and the saved word is written back afterwards.
  const u32 unlock = ReadU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG);
  WriteU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG, unlock | Bit(0));
  const u32 msr = kLinkRefreshMsr[host.Branch & 1];
  const u64 old = ReadMsr(msr);
  const u64 field = static_cast<u64>(FieldMask(12, 5));
  // Only bits 12:5 change; an nRFC of 100 puts 104 there.
  WriteMsr(msr, (old & ~field) | (static_cast<u64>(FieldValue(12, 5, host.Clocks.nRFC + 4u))));
  WriteU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG, unlock);
}

// Rewrites the per-lane settings of both lane groups, then trains again.
MrcStatus LaneSettingWorkaround(Host& host) {
  // Checks the first training before touching lanes; an untrained link ends the stage here.
  MicroSecondDelay(&host, kTrainingWaitUs);
  if (!(ReadR(host, 2, R2_LINK_STATUS) & kLinkTrained)) return MRC_SMI_LINK_FAILURE;
  // High byte goes to bits 26:21 and the low three bits to bits 5:3; 0x2307 gives 0x23 and 7.
  constexpr u16 kEntries[] = {0x2207, 0x2307, 0x2401, 0x2507, 0x2607, 0x2701};
  const u32 unlock = ReadU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG);
  WriteU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG, unlock | Bit(0));
  u32 running = ReadR(host, 1, R1_LANE_SETTING);
  // Bits outside these fields keep the value first read from the register in every write.
  const u32 mask = FieldMask(20, 16) | FieldMask(26, 21) | FieldMask(15, 14) | FieldMask(5, 3);
  // Two lane groups of 14 lanes, six entries each: 168 writes.
  for (u32 g = 0; g < 2; ++g)
    for (u32 l = 0; l < 14; ++l)
      for (u16 e : kEntries) {
        // Group 1 lanes are numbered from 16, so lane 3 there goes out as 19; bits 15:14 always
        // carry 2.
        const u32 value = FieldValue(20, 16, g ? l + 16 : l) | FieldValue(26, 21, (e >> 8) & 0x3F) |
                          FieldValue(15, 14, 2) | FieldValue(5, 3, e & 7);
        running = ReplaceBits(running, mask, value);
        WriteR(host, 1, R1_LANE_SETTING, running);
      }
  WriteU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG, unlock);
  // Apply and a 42 us wait, as before the first start, then the link is started again.
  ModifyR(host, 2, R2_LINK_CONTROL, kApply, kApply);
  MicroSecondDelay(&host, 42);
  StartTraining(host);
  return MRC_SUCCESS;
}

void ReportFailovers(Host& host) {
  for (u8 ch = 0; ch < kSmiChannels; ++ch) {
    const u32 failover = ReadR(host, 2, ch ? R2_LINK_FAILOVER_CH1 : R2_LINK_FAILOVER_CH0);
    // Bits 13:0 are the north-bound data lanes, logged with kind 1.
    for (u8 n = 0; n <= 13; ++n)
      if (failover & Bit(n)) {
        TraceMessage(kTraceLink, ch ? "MRC - S%d.Br%d.Ch1.NBDataLane%d failover\n"
                                    : "MRC - S%d.Br%d.Ch0.NBDataLane%d failover\n",
                     host.Socket, host.Branch, n);
        LogWarning(host, kWarnSmiLaneFailover, ch, 1, n);
      }
    // Bits 25:15 are south-bound data lanes 0 to 10, logged with kind 0; bit 14 is not read.
    for (u8 n = 0; n <= 10; ++n)
      if (failover & Bit(15 + n)) {
        TraceMessage(kTraceLink, ch ? "MRC - S%d.Br%d.Ch1.SBDataLane%d failover\n"
                                    : "MRC - S%d.Br%d.Ch0.SBDataLane%d failover\n",
                     host.Socket, host.Branch, n);
        LogWarning(host, kWarnSmiLaneFailover, ch, 0, n);
      }
    // Bit 26 covers a clock lane of either direction, logged with kind 2 and lane 0xFF.
    if (failover & Bit(26)) {
      TraceMessage(kTraceLink, ch ? "MRC - S%d.Br%d.Ch1.NBClockLane or SBClockLane failover\n"
                                  : "MRC - S%d.Br%d.Ch0.NBClockLane or SBClockLane failover\n",
                   host.Socket, host.Branch);
      LogWarning(host, kWarnSmiLaneFailover, ch, 2, 0xFF);
    }
  }
}

}  // namespace

MrcStatus StartFbdChannelTraining(Host& host) {
  TraceMessage(kTraceLink, "MRC - StartFbdChannelTraining[START]\n");
  MemCheckpoint(host.Socket, host.Branch, kCheckpointSmiTraining, 0x4D54726E);
  // A nonzero return from the hook ends the stage with that value before any link register
  // changes.
  if (host.Options & kOptionSmiEqOverride) {
    const u32 status = OemOverrideSmiEq(host);
    if (status != 0) return status;
  }
  // Only the first processor type runs the state walk.
  if (host.CpuType == kCpuTypeNhmEx) LinkStatePreSequence(host);
  u32 control = ReadR(host, 2, R2_LINK_CONTROL);
  // Bits 19:16 take the low nibble of SetupByte18 and bit 21 is cleared; a byte of 0x3A puts 0xA
  // there.
  control = ReplaceBits(control, FieldMask(19, 16) | Bit(21), FieldValue(19, 16, host.SetupByte18 & 0xF));
  WriteR(host, 2, R2_LINK_CONTROL, control);
  WriteR(host, 2, R2_LINK_CONTROL, control | kApply);
  MicroSecondDelay(&host, 42);
  const bool westmere = host.CpuType == kCpuTypeWsmEx;
  // A model-specific register reaches only the processor running this code, so other sockets skip
  // the refresh timing.
  if (westmere && GetLocalSocketId() == host.Socket) ProgramLinkRefresh(host);
  StartTraining(host);
  // Only a type 2 buffer below revision 0x41 on the second processor type gets the lane rewrite
  // and second training start.
  if (westmere && host.MbType == 2 && !BufferRevisionAtLeast(host.Smi[0].Ddr[0], kAnyBuffer, 0x41)) {
    const MrcStatus status = LaneSettingWorkaround(host);
    if (status != MRC_SUCCESS) return status;
  }
  // This wait follows the last training start, whichever path ran.
  MicroSecondDelay(&host, kTrainingWaitUs);
  const u32 fs2 = ReadR(host, 2, R2_LINK_STATUS);
  // A failed link returns before failovers are reported and before the end checkpoint.
  if (!(fs2 & kLinkTrained)) {
    TraceMessage(kTraceLink, "MRC - S%d.Br%d SMI link train fail, PboxFs2 value - 0x%x\n", host.Socket, host.Branch,
                 fs2);
    return MRC_SMI_LINK_FAILURE;
  }
  TraceMessage(kTraceLink, "MRC - S%d.Br%d SMI link train pass\n", host.Socket, host.Branch);
  // Runs only once the link has trained; a failover is logged as a warning and the stage still
  // succeeds.
  ReportFailovers(host);
  TraceMessage(kTraceLink, "MRC - StartFbdChannelTraining[END]\n");
  MemCheckpoint(host.Socket, host.Branch, kCheckpointSmiTrained, 0x4D54446E);
  return MRC_SUCCESS;
}

}  // namespace sillet
