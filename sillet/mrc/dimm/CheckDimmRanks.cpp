// Stage 5: the lockstep rules of the two SMI channels, the setup's channel
// disable, the rank table and the controller's DIMM population.
#include "../../frame/Print.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "../SocketInit.h"
#include "Dimm.h"

namespace sillet {

namespace {

// Sentinel for BranchNodeControl meaning setup disables neither DDR channel; otherwise each byte
// of the word is compared with 0xFF on its own.
constexpr u16 kNoSetupDisable = 0xFFFF;

// Enables the first rankCount ranks of (ddr, slot) with the given size, in
// the rank table and in both SMI channels' DIMM records.
void EnableRanks(Host& host, u8 ddr, u8 slot, u8 rankCount, u8 size) {
  // The loop stops at kMaxRanks even if rankCount is larger. Both SMI channels' DIMM records get
  // the same enable and size, so they also match after a lockstep mismatch.
  for (u8 r = 0; r < rankCount && r < kMaxRanks; ++r) {
    HostRankRecord& record = host.Ranks[RankRecordIndex(ddr, slot, r)];
    record.Enabled = 1;
    record.Size = size;
    for (u32 c = 0; c < kSmiChannels; ++c) {
      HostDimm& dimm = host.Smi[c].Ddr[ddr].Dimm[slot];
      dimm.RankEnabled[r] = 1;
      dimm.RankSize[r] = size;
    }
  }
}

// Step 2: the setup's per-branch disable word.
MrcStatus ApplySetupDisable(Host& host) {
  // A high byte other than 0xFF disables DDR channel 1, and a low byte other than 0xFF disables
  // DDR channel 0. For example, 0xFF00 disables only channel 0.
  const u16 word = host.BranchNodeControl;
  if (word == kNoSetupDisable) return MRC_SUCCESS;
  if ((word >> 8) != 0xFF) {
    LogWarning(host, kWarnChannelDisabledBySetup, kWarnAll, 1, kWarnAll);
    // Channel 1 is handled first, and a failure here returns before channel 0 is looked at.
    const MrcStatus status = DisableDdrChannel(host, 1, kDisableChannel, kFailSetupDisabled);
    if (status != MRC_SUCCESS) return status;
  }
  if ((word & 0xFF) != 0xFF) {
    LogWarning(host, kWarnChannelDisabledBySetup, kWarnAll, 0, kWarnAll);
    const MrcStatus status = DisableDdrChannel(host, 0, kDisableChannel, kFailSetupDisabled);
    if (status != MRC_SUCCESS) return status;
  }
  return MRC_SUCCESS;
}

}  // namespace

// Pairs slot s of SMI channel 0 with slot s of SMI channel 1 on every DDR channel in use. A
// matched pair gets its ranks mapped and enabled. A mismatched pair is marked failed, but its
// ranks are still taken from one side. The population register is written only if at least one
// pair matched.
MrcStatus CheckDimmRanks(Host& host) {
  TraceMessage(TRACE_MRC, "MRC - CheckDimmRanks[START]\n");
  MemCheckpoint(host.Socket, host.Branch, kCheckpointDimmRanks, Tag('M', 'R', 'D', 't'));
  // n is the larger in-use count of the two SMI channels. For example, counts 1 and 2 give n = 2,
  // so DDR channels 0 and 1 are both checked.
  const u8 n = host.DdrChannelsInUse[0] > host.DdrChannelsInUse[1] ? host.DdrChannelsInUse[0]
                                                                   : host.DdrChannelsInUse[1];
  TraceMessage(TRACE_MRC, "MRC - AMB%d with Max AMBs of %d\n", host.Branch, n);

  // If the setup disable fails, status stays non-success, so the loop body never runs and the
  // population register is not programmed.
  MrcStatus status = ApplySetupDisable(host);
  bool goodPair = false;
  for (u8 d = 0; d < n && d < kDdrChannels && status == MRC_SUCCESS; ++d) {
    if (!host.Smi[0].Ddr[d].HasDimms && !host.Smi[1].Ddr[d].HasDimms) continue;
    for (u8 s = 0; s < kDimmSlots; ++s) {
      HostDimm& dimm0 = host.Smi[0].Ddr[d].Dimm[s];
      HostDimm& dimm1 = host.Smi[1].Ddr[d].Dimm[s];
      if (!dimm0.Present && !dimm1.Present) continue;
      // Slot 0 is checked for every occupied slot. A DIMM in slot 1 with slot 0 empty on either
      // SMI channel therefore disables the whole DDR channel, and the break leaves the slot loop.
      const bool slot0Missing0 = !host.Smi[0].Ddr[d].Dimm[0].Present;
      const bool slot0Missing1 = !host.Smi[1].Ddr[d].Dimm[0].Present;
      if (slot0Missing0 || slot0Missing1) {
        TraceMessage(TRACE_MRC, "MRC - WARNING: AMB%d DIMM0 not present, So disable entire DDR Channel!\n", d);
        if (slot0Missing0) LogWarning(host, kWarnSlot0Missing, 0, d, 0);
        if (slot0Missing1) LogWarning(host, kWarnSlot0Missing, 1, d, 0);
        status = DisableDdrChannel(host, d, kDisableChannel, kFailLockstep);
        break;
      }
      // Numbers slots across DDR channels, two per channel: DDR channel 1, slot 1 gives position
      // 3. ProgramDimmPopulation uses the same d*2+s bit.
      const u8 position = static_cast<u8>(d * 2 + s);
      dimm0.Position = dimm1.Position = position;
      // A pair matches only if both DIMMs are present with equal rank count and technology index.
      // Rank size is twice DimmRankSize, so DimmRankSize 4 stores 8.
      if (dimm0.Present && dimm1.Present && dimm0.RankCount == dimm1.RankCount &&
          dimm0.TechIndex == dimm1.TechIndex) {
        // Mapping is written for all kMaxRanks indexes, but EnableRanks enables only the first
        // RankCount of them.
        for (u8 r = 0; r < kMaxRanks; ++r) SetRankMapping(host, 0, d, s, r);
        EnableRanks(host, d, s, dimm0.RankCount, static_cast<u8>(2 * dimm0.DimmRankSize));
        TraceMessage(TRACE_MRC, "MRC - AMB%d->DIMM%d SA[%02x]  LockStep Info:\n", d, s, (dimm0.SpdAddress >> 16) & 0xFF);
        TraceMessage(TRACE_MRC, "MRC - Num Ranks = %d. Rank Size = %d (256MB unit)\n", dimm0.RankCount,
                     2 * dimm0.DimmRankSize);
        TraceMessage(TRACE_MRC, "MRC - TechIndex = %d\n", dimm0.TechIndex);
        // Without at least one matched pair, the stage returns MRC_RANK_NOT_FOUND.
        goodPair = true;
        continue;
      }
      // Both DIMMs of a mismatched pair are flagged failed with kFailLockstep, yet ranks are still
      // enabled below.
      dimm0.Failed = dimm1.Failed = 1;
      dimm0.FailureType = dimm1.FailureType = kFailLockstep;
      TraceMessage(TRACE_MRC, "MRC - WARNING: AMB%d DIMM%d LOCKSTEP MISMATCH!\n", d, s);
      LogWarning(host, kWarnLockstepMismatch, kWarnAll, d, s);
      // SMI channel 1's DIMM is the model whenever it is present. When both are present but
      // differ, channel 1's rank count and size win.
      const u8 source = dimm1.Present ? 1 : 0;
      const HostDimm& model = source ? dimm1 : dimm0;
      for (u8 r = 0; r < kMaxRanks; ++r) SetRankMapping(host, source, d, s, r);
      EnableRanks(host, d, s, model.RankCount, static_cast<u8>(2 * model.DimmRankSize));
    }
  }
  // A failure from a channel disable is returned unchanged, and no population is written.
  if (status == MRC_SUCCESS) {
    if (goodPair) {
      ProgramDimmPopulation(host);
    } else {
      status = MRC_RANK_NOT_FOUND;
    }
  }
  TraceMessage(TRACE_MRC, "MRC - CheckDimmRanks[END]. STATUS = %08x\n", status);
  return status;
}

}  // namespace sillet
