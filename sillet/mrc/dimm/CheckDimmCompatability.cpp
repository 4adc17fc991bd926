// Stage 4: match every accepted DIMM's DRAM technology against the board's
// technology table; rank count, rank size, width and ECC.
#include "../../frame/Print.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "../SocketInit.h"
#include "Dimm.h"
#include "DimmRules.h"
#include "TechnologyTable.h"

namespace sillet {

namespace {

// Bits of a channel's WidthMask: x4 seen, x8 seen, and both once the channel has held each width.
constexpr u8 kWidthX4Seen = 1u << 3;
constexpr u8 kWidthX8Seen = 1u << 4;
constexpr u8 kWidthBoth = 1u << 5;
constexpr u8 kMbType1 = 1;
// Power-down exit: two DIMMs on a channel take the fast exit.
constexpr u8 kPowerDownSlowExit = 1;
constexpr u8 kPowerDownFastExit = 2;

// Warning for 4 Gbit x4 devices, or 0 when the processor and buffer take them.
u16 Refuse4GbX4(const Host& host) {
  const bool cpu = host.CpuType == kCpuTypeNhmEx;
  const bool mb = host.MbType == kMbType1;
  if (cpu && mb) return kWarn4GbX4OnBoth;
  if (mb) return kWarn4GbX4OnMb1;
  if (cpu) return kWarn4GbX4OnNhmEx;
  return 0;
}

// Steps 1-5 for one DIMM; a non-zero status ends the stage.
MrcStatus CheckOneDimm(Host& host, u8 c, u8 d, u8 s) {
  HostDdrChannel& channel = host.Smi[c].Ddr[d];
  HostDimm& dimm = channel.Dimm[s];
  const u8* spd = host.Spd[c][d][s];
  // An unsupported raw card only logs a warning; the DIMM is still checked and can be accepted.
  if (!RawCardSupported(spd[62])) {
    TraceMessage(TRACE_MRC, "MRC - CH%d AMB%d DIMM%d has unsupported raw card type\n", c, d, s);
    LogWarning(host, kWarnDimmNotUsable, c, d, s);
  }
  const u8 tech = FindTechnology(host.TechnologyTable, spd);
  if (tech == kTech4GbX4) {
    const u16 warning = Refuse4GbX4(host);
    if (warning != 0) {
      LogWarning(host, warning, c, d, s);
      // The slot number doubles as the disable scope: slot 0 is kDisableSlot0 and slot 1 is
      // kDisableSlot1.
      return DisableDdrChannel(host, d, s, kFailDimmInvalid);
    }
  }
  if (tech == kNoTechnology) {
    TraceMessage(TRACE_MRC, "MRC - CH%d AMB%d DIMM%d= NOT MATCH\n", c, d, s);
    LogWarning(host, kWarnDimmNotUsable, c, d, s);
    return DisableDdrChannel(host, d, s, kFailDimmInvalid);
  }
  const u8* entry = host.TechnologyTable + tech * kTechnologyEntryBytes;
  // Slots are checked upward, so this ends as one more than the highest accepted slot.
  channel.UsableSlots = static_cast<u8>(s + 1);
  dimm.TechIndex = tech;
  // Bits 3 to 5 of SPD byte 7 plus one, so 0x09 gives 2 ranks.
  dimm.RankCount = static_cast<u8>(((spd[7] >> 3) & 7) + 1);
  dimm.Failed = 0;
  // The second argument is 8 shifted by bits 0 to 2 of SPD byte 8, so 0x0B gives 64.
  dimm.DimmRankSize = RankSize(entry[kTechDensity] | (entry[kTechDensity + 1] << 8), 8u << (spd[8] & 7),
                               entry[kTechWidth]);
  if (dimm.RankCount == 4) {
    channel.QuadRankDimms++;
    host.HasQuadRank = 1;
  } else if (dimm.RankCount == 2) {
    channel.DualRankDimms++;
    host.HasDualRank = 1;
  } else {
    channel.SingleRankDimms++;
    host.HasSingleRank = 1;
  }
  // Any accepted DIMM re-enables the branch after the stage cleared BranchEnable.
  host.BranchEnable = 1;
  dimm.Ecc = (spd[8] & 0x08) ? 1 : 0;
  if (entry[kTechWidth] == 4) {
    dimm.X4 = 1;
    channel.WidthMask |= kWidthX4Seen;
  } else {
    channel.WidthMask |= kWidthX8Seen;
  }
  if ((channel.WidthMask & (kWidthX4Seen | kWidthX8Seen)) == (kWidthX4Seen | kWidthX8Seen)) {
    channel.WidthMask |= kWidthBoth;
  }
  return MRC_SUCCESS;
}

}  // namespace

MrcStatus CheckDimmCompatability(Host& host) {
  TraceMessage(TRACE_MRC, "MRC - CheckDimmCompatability[START]\n");
  MemCheckpoint(host.Socket, host.Branch, kCheckpointDimmCompatibility, Tag('M', 'C', 'f', 'g'));
  // Cleared so that a stage that accepts no DIMM ends with MRC_AMB_NOT_COMPATIBLE.
  host.BranchEnable = 0;
  MrcStatus status = MRC_SUCCESS;
  for (u8 c = 0; c < kSmiChannels && status == MRC_SUCCESS; ++c) {
    // DDR channels are walked from the highest in use down to 0.
    for (s32 dd = static_cast<s32>(host.DdrChannelsInUse[c]) - 1; dd >= 0; --dd) {
      const u8 d = static_cast<u8>(dd);
      HostDdrChannel& channel = host.Smi[c].Ddr[d];
      if (!channel.HasDimms) continue;
      for (u8 s = 0; s < channel.SlotsInUse && s < kDimmSlots; ++s) {
        if (!channel.Dimm[s].Present) continue;
        status = CheckOneDimm(host, c, d, s);
        if (status != MRC_SUCCESS) break;
        // Slot 1 having more ranks than slot 0 draws a warning only when the channel holds a
        // quad-rank DIMM.
        if (s == 1 && channel.QuadRankDimms != 0 && channel.Dimm[1].RankCount > channel.Dimm[0].RankCount) {
          TraceMessage(TRACE_MRC, "MRC - CH%d AMB%d DIMM1 HAS MORE RANKS THAN DIMM0\n", c, d);
          LogWarning(host, kWarnSlot1MoreRanks, c, d, 1);
        }
      }
      if (status != MRC_SUCCESS) break;
      if (channel.UsableSlots > 1) {
        host.TwoDimmsPerChannel = 1;
        // Two DIMMs on a channel switch a slow-exit power-down mode to fast exit.
        if (host.PowerDownMode == kPowerDownSlowExit) host.PowerDownMode = kPowerDownFastExit;
      } else if (channel.UsableSlots == 0 && channel.HasDimms) {
        // A channel already emptied by a rejection keeps its DIMMs' failure types.
        status = DisableDdrChannel(host, d, kDisableChannel, 0);
        if (status != MRC_SUCCESS) break;
      }
    }
  }
  if (status == MRC_SUCCESS && !host.BranchEnable) status = MRC_AMB_NOT_COMPATIBLE;
  TraceMessage(TRACE_MRC, "MRC - CheckDimmCompatability[END]. STATUS = %08x\n", status);
  return status;
}

}  // namespace sillet
