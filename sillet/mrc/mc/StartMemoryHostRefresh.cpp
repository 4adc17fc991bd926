// Stage 19: parity and auto-refresh checks of the buffers, the rank
// refresh schedule and its period, then one fast-reset retrain of the links.
#include "../../frame/Print.h"
#include "../McRegisters.h"
#include "../link/LinkRegisters.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "../SocketInit.h"
#include "../dimm/Dimm.h"
#include "../link/SmiLink.h"
#include "../timing/FrequencyTable.h"
#include "HostTimings.h"
#include "Mc.h"
#include "McInternal.h"
#include "RefreshSchedule.h"

namespace sillet {

namespace {

constexpr u32 kTagRefresh = 0x4D534852;  // MSHR
constexpr u32 kParityEnable0 = 0x40001090;
constexpr u32 kParityEnable1 = 0x40001094;
constexpr u32 kParityStatus = 0x10001089;  // low nibble DDR channel 0, high nibble 1; 0xF = no error
constexpr u32 kBufferRefresh = 0x40003070; // bit 15 auto-refresh
constexpr u16 kWarnSelfTest = 7;
constexpr u8 kFailureTraining = 4;
constexpr u8 kFailureSelfTest = 5;
constexpr u8 kScopeChannel = 3;
constexpr u32 kLoopCountFull = 0xFC000000;

// Looks only at SMI channel 0's DDR records, the same population record the checks and the
// schedule below read.
bool AnyDimms(const Host& host) {
  return host.Smi[0].Ddr[0].HasDimms || host.Smi[0].Ddr[1].HasDimms;
}

// Step 1. *gone: the status of a disable that left no DIMM.
MrcStatus CheckParity(Host& host, MrcStatus* gone) {
  // Parity is checked only on SMI channels whose enable words have bit 8 set, with all reads
  // addressed to DDR id 0. A nibble other than 0xF flags its DDR channel: status 0x3F flags
  // channel 1 only. A failed read returns at once; a failed disable only goes to *gone.
  for (u8 smi = 0; smi < kSmiChannels; ++smi) {
    u32 enable0 = 0, enable1 = 0, parity = 0;
    MrcStatus status = ReadAmbCfgInband(host, smi, 0, kParityEnable0, &enable0);
    if (status == MRC_SUCCESS) status = ReadAmbCfgInband(host, smi, 0, kParityEnable1, &enable1);
    if (status != MRC_SUCCESS) return status;
    if (!((enable0 | enable1) & Bit(8))) continue;
    status = ReadAmbCfgInband(host, smi, 0, kParityStatus, &parity);
    if (status != MRC_SUCCESS) return status;
    for (u8 d = 0; d < kDdrChannels; ++d) {
      // The DIMM check reads the live record, so a channel disabled while handling SMI channel 0
      // is skipped for SMI channel 1.
      if (((parity >> (4 * d)) & 0xF) == 0xF || !host.Smi[0].Ddr[d].HasDimms) continue;
      TraceMessage(TRACE_MC, d == 0 ? "MRC - Detected Parity error on Ch%d.Ddr0.\n"
                                    : "MRC - Detected Parity error on Ch%d.Ddr1.\n", smi);
      const MrcStatus left = DisableDdrChannel(host, d, kScopeChannel, kFailureTraining);
      if (left != MRC_SUCCESS) *gone = left;
    }
  }
  return MRC_SUCCESS;
}

// Step 2: the self test left auto-refresh on in every populated channel.
MrcStatus CheckAutoRefresh(Host& host, MrcStatus* gone) {
  // The inner condition rereads HasDimms, so once a channel is disabled its remaining SMI channels
  // are not read. The warning's location byte is d x 4 + 3: 3 for DDR channel 0 and 7 for channel
  // 1.
  for (u8 d = 0; d < kDdrChannels; ++d) {
    for (u8 smi = 0; smi < kSmiChannels && host.Smi[0].Ddr[d].HasDimms; ++smi) {
      u32 refresh = 0;
      const MrcStatus status = ReadAmbCfgInband(host, smi, host.Smi[smi].Ddr[d].ChannelId, kBufferRefresh, &refresh);
      if (status != MRC_SUCCESS) return status;
      if (refresh & Bit(15)) continue;
      TraceMessage(TRACE_MC, "MRC - MB Auto-Refresh already not enabled.  Bios code flow error.\n");
      LogWarning(host, kWarnSelfTest, smi, static_cast<u8>(d * 4 + 3), 0xFF);
      const MrcStatus left = DisableDdrChannel(host, d, kScopeChannel, kFailureSelfTest);
      if (left != MRC_SUCCESS) *gone = left;
    }
  }
  return MRC_SUCCESS;
}

// Steps 3 to 5.
void ProgramRefreshSchedule(Host& host) {
  // Builds the slots from SMI channel 0's records; rank counts are copied for unused slots too,
  // where RankRefreshSchedule ignores them.
  RefreshSlot slots[2][2] = {};
  for (u32 d = 0; d < kDdrChannels; ++d) {
    const HostDdrChannel& channel = host.Smi[0].Ddr[d];
    for (u32 s = 0; s < kDimmSlots; ++s) {
      RefreshSlot& slot = slots[d][s];
      slot.inUse = channel.HasDimms && s < channel.SlotsInUse && channel.Dimm[s].Present;
      slot.rankCount = channel.Dimm[s].RankCount;
      for (u32 r = 0; r < kMaxRanks; ++r) slot.rankEnabled[r] = host.Ranks[RankRecordIndex(d, s, r)].Enabled != 0;
    }
  }
  const RankRefreshBits ranks = RankRefreshSchedule(slots);
  const u8 control = RefreshControl(ranks.ranks);
  // An out-of-range DDR index gives tck 0, hence a refresh time of 0, 0 clocks and a period of 0
  // with unit 0.
  const u8 tck = host.DdrFrequency < kDdrFrequencies ? host.ClockPeriods[host.DdrFrequency] : 0;
  const u32 fMc = MemoryClockMhz(host);
  const u32 time = RefreshTime(tck, host.MinClockPeriod);
  const u32 clocks = McClocks(time, fMc);
  const RefreshPeriod period = RefreshPeriodFor(clocks, ranks.ranks);
  TraceMessage(TRACE_MC, "S%d.Br%d RfrTimeUnitLog2: %d, RfrPeriod: %d (0x%x)\n", host.Socket, host.Branch,
               period.unitLog2, period.period, period.period);
  TraceMessage(TRACE_MC,
               "S%d.Br%d nREFI: %d, minTCK: %d, RankTotal: %d, DramTiming: %d, ZFreq: %d, ZBOX_CYCLES: %d, "
               "zTotalPeriod: %d\n",
               host.Socket, host.Branch, host.nREFI, host.MinClockPeriod, ranks.ranks, time, fMc, clocks, period.m);
  // The control byte is written before the schedule word.
  ModifyMc(host, MC_REFRESH_CONTROL, FieldMask(7, 0), control);
  ModifyMc(host, MC_REFRESH_SCHEDULE, FieldMask(27, 0),
           FieldValue(27, 12, ranks.bits) | FieldValue(11, 4, period.period) | FieldValue(3, 0, period.unitLog2));
}

// Both checks run before anything is programmed; a read failure in either returns at once, while
// channels they disabled only show in gone.
MrcStatus RefreshSteps(Host& host) {
  MrcStatus gone = MRC_SUCCESS;
  MrcStatus status = CheckParity(host, &gone);
  if (status == MRC_SUCCESS) status = CheckAutoRefresh(host, &gone);
  if (status != MRC_SUCCESS) return status;
  // Nothing left to refresh: the branch ends with the status of the last
  // channel it lost.
  if (!AnyDimms(host)) return gone != MRC_SUCCESS ? gone : MRC_NO_MEMORY;

  ProgramRefreshSchedule(host);

  // 6. The overall loop count must not be cleared at hand-off.
  if (ReadR(host, 2, 0x9C) < kLoopCountFull) {
    TraceMessage(TRACE_MC, "Overall loop cnt still being cleared during handoff. Resetting overall loop cnt to 0x3f\n");
    ModifyR(host, 2, 0x9C, FieldMask(31, 26), FieldMask(31, 26));
  }

  // 7.
  host.RefreshStart = 1;
  status = FastResetRetrain(host);
  host.RefreshStart = 0;
  ProgramDimmPopulation(host);
  return status;
}

}  // namespace

MrcStatus StartMemoryHostRefresh(Host& host) {
  MemCheckpoint(host.Socket, host.Branch, kCheckpointRefresh, kTagRefresh);
  const MrcStatus status = RefreshSteps(host);
  TraceMessage(TRACE_MC, "MRC - StartMemoryHostRefresh[END]. Status = %08x\n", status);
  return status;
}

}  // namespace sillet
