// One socket's two branches, one after the other with the shared Host: the
// riser check, the user's branch skip, the per-branch Host set-up, the
// fixed order of the branch stages and the branch record fill.
#include "../frame/Access.h"
#include "../frame/Print.h"
#include "../frame/Registers.h"
#include "../platform/PlatformHooks.h"
#include "MemCheckpoint.h"
#include "MrcAssert.h"
#include "Mrc.h"
#include "SocketInit.h"
#include "spd/Spd.h"
#include "dimm/Dimm.h"
#include "dimm/TechnologyTable.h"
#include "timing/FrequencyTable.h"
#include "timing/Timing.h"
#include "link/SmiLink.h"
#include "mc/Mc.h"
#include "selftest/SelfTest.h"
#include "train/Train.h"
#include "train/TrainingFieldMap.h"
#include "thermal/Throttling.h"
#include "Pipe.h"

namespace sillet {

namespace {

// Message class passed to PrintDebugMessage for the SMI link retry messages in FbdInit.
constexpr u32 DEBUG_SMI_RETRY = 0x20000;
// FbdInit ORs bit 16 plus the branch number in here for a failed branch, so branch 1 sets bit 17.
constexpr u16 BranchFailureRegister = 0x8C4;  // device 1, function 0, offset 0xC4
constexpr u16 ResetPort = 0xCF9;
constexpr u8 kFullReset = 0x0E;
// FbdInit compares the socket's SMI retrain counter with this. Counts 0, 1 and 2 still get a
// power-good reset; at 3 or more boot goes on.
constexpr u8 kMaxPowerGoodRetries = 3;
// Used when the setup's MembistSeed is 0, since InitStructures treats 0 as unset.
constexpr u32 kDefaultMembistSeed = 0x5A5A5A5A;

// Only reinterprets the address kept in the Host, so MemSetupAddress must be set before
// InitStructures runs.
MemSetup& SetupOf(const Host& host) { return *static_cast<MemSetup*>(PointerTo(host.MemSetupAddress)); }

// ---- The board's memory wiring ----------------------------------------

constexpr u32 kPlatformHeader = 0x00D20008;
constexpr u16 kPlatformWords[2] = {0x0062, 0x0022};
// SPD SMBus descriptors by SMI channel, DDR channel and slot.
constexpr u32 kSpdDescriptor[kSmiChannels][kDdrChannels][kDimmSlots] = {
    {{0x10A00002, 0x10A80002}, {0x10A40002, 0x10AC0002}},
    {{0x10A20002, 0x10AA0002}, {0x10A60002, 0x10AE0002}},
};
// Both tables are indexed by SMI channel. InitStructures copies each buffer descriptor into every
// DDR channel of that SMI channel, and each DCP descriptor into Host.DcpDescriptor.
constexpr u32 kBufferDescriptor[kSmiChannels] = {0x10C00003, 0x10C20003};
constexpr u32 kDcpDescriptor[kSmiChannels] = {0x105C000F, 0x107C000F};

// Example: SMI 1, DDR 0, slot 1 gives 0*2+0+0x10 = 0x10 for which 0, and 1*2+1+0x10 = 0x13 for
// which 1.
u16 NeighbourPosition(u32 smi, u32 ddr, u32 slot, u32 which) {
  // The other slot of the same DDR channel, then the same slot of the other
  // DDR channel; SMI channel 1 positions are offset by 0x10.
  const u32 position = which == 0 ? ddr * 2 + (slot ^ 1) : (ddr ^ 1) * 2 + slot;
  return static_cast<u16>(position + (smi ? 0x10 : 0));
}

// ---- Stages -----------------------------------------------------------

// Stage numbers, as HotPlugStep keeps them.
enum StageNumber : u8 {
  // Numbers have gaps and do not follow run order. FbdHostInit writes the running stage's number
  // to Progress.Step, so a stop can be matched to its stage.
  kStageInitChipset = 0,
  kStageReadSpd = 1,
  kStageDetectModules = 3,
  kStageCheckCompatibility = 4,
  kStageCheckRanks = 5,
  kStageClocks = 6,
  kStageBufferIdentity = 7,
  kStagePreLinkTraining = 9,
  kStageCommonTimings = 10,
  kStageLinkTraining = 11,
  kStagePostLinkTraining = 12,
  kStageInterfaceConfig = 13,
  kStageCalibration = 15,
  kStageMembist = 17,
  kStageHostTimings = 18,
  kStageRefresh = 19,
  kStageThrottling = 20,
  kStageFinalSettings = 22,
  kStageExtendedMembist = 23,
};

// Pairs the number that RunHostStage switches on with a readable name.
struct Stage {
  StageNumber number;
  const char* name;
};

// Run in this order.
constexpr Stage kHostStages[] = {
    {kStageInitChipset, "InitChipset"},
    {kStageReadSpd, "ReadSpdData"},
    {kStageDetectModules, "DetectFbdModules"},
    {kStageCheckCompatibility, "CheckDimmCompatability"},
    {kStageCheckRanks, "CheckDimmRanks"},
    {kStageBufferIdentity, "InitAmbSpecific"},
    {kStageClocks, "InitFbdClocks"},
    {kStageCommonTimings, "GetCommonTimings"},
    {kStagePreLinkTraining, "InitAmbPreFbdTraining"},
    {kStageLinkTraining, "StartFbdChannelTraining"},
    {kStagePostLinkTraining, "InitAmbPostFbdTraining"},
    {kStageInterfaceConfig, "DDR3InterfaceConfig"},
    {kStageCalibration, "CalibrateDramInterface"},
    {kStageExtendedMembist, "ExtendedMemBist"},
    {kStageMembist, "ExecuteMembist"},
    {kStageHostTimings, "InitMemoryHostConfig"},
    {kStageRefresh, "StartMemoryHostRefresh"},
    {kStageThrottling, "InitFbdThrottling"},
    {kStageFinalSettings, "FinalHostSettings"},
};

// Stage 23: the extended self test, between the two rendezvous that lend
// the SPD bus to the BMC and take it back.
MrcStatus ExtendedMemBistStage(Host& host) {
  // With no request the SPD bus is not lent out at all.
  if (host.ExtendedMembistRequest == 0) return MRC_SUCCESS;
  // The take-back rendezvous always follows the hand-over, so the bus comes back whatever the step
  // between them returns.
  PipeRendezvous(host, kRendezvousHandSpdBus);
  // The extended self test itself comes with the self-test step.
  const MrcStatus status = MRC_SUCCESS;
  PipeRendezvous(host, kRendezvousTakeSpdBus);
  return status;
}

// Calibration and host timings each run two steps, the second only when the first returns
// MRC_SUCCESS. A number not listed returns MRC_SUCCESS.
MrcStatus RunHostStage(Host& host, const Stage& stage) {
  switch (stage.number) {
    case kStageInitChipset:
      return InitChipset(host);
    case kStageReadSpd:
      return ReadSpdData(host);
    case kStageDetectModules:
      return DetectFbdModules(host);
    case kStageCheckCompatibility:
      return CheckDimmCompatability(host);
    case kStageCheckRanks:
      return CheckDimmRanks(host);
    case kStageBufferIdentity:
      return InitAmbSpecific(host);
    case kStageClocks:
      return InitFbdClocks(host);
    case kStageCommonTimings:
      return GetCommonTimings(host);
    case kStagePreLinkTraining:
      return InitAmbPreFbdTraining(host);
    case kStageLinkTraining:
      return StartFbdChannelTraining(host);
    case kStagePostLinkTraining:
      return InitAmbPostFbdTraining(host);
    case kStageInterfaceConfig:
      return DDR3InterfaceConfig(host);
    case kStageCalibration: {
      const MrcStatus status = CalibrateDramInterface(host);
      return status != MRC_SUCCESS ? status : PostCalibrationSettings(host);
    }
    case kStageExtendedMembist:
      return ExtendedMemBistStage(host);
    case kStageHostTimings: {
      const MrcStatus status = PostTestCleanup(host);
      return status != MRC_SUCCESS ? status : InitMemoryHostConfig(host);
    }
    case kStageRefresh:
      return StartMemoryHostRefresh(host);
    case kStageFinalSettings:
      return FinalHostSettings(host);
    case kStageMembist:
      return ExecuteMembist(host);
    case kStageThrottling:
      return InitFbdThrottling(host);
  }
  return MRC_SUCCESS;
}

// ---- Branch record fill -----------------------------------------------

void FillDimmRow(const Host& host, u32 ddr, u32 slot, u32 rankCount, DimmRowRecord& row) {
  // Failure and rank data come only from SMI channel 0's DIMM, while the SPD fields below read
  // both SMI channels' copies.
  const HostDimm& dimm = host.Smi[0].Ddr[ddr].Dimm[slot];
  row.Valid = 1;
  // DDR channel goes in bit 0 and slot in bit 1: DDR 1, slot 1 gives row 3.
  row.DimmRowNumber = static_cast<u8>(ddr + slot * 2);
  row.Failed = dimm.Failed;
  row.FailureType = dimm.FailureType;
  // rankCount is already cut at the first disabled rank, and kMaxRanks keeps the writes inside
  // Rank.
  for (u32 r = 0; r < rankCount && r < kMaxRanks; ++r) {
    row.Rank[r].Enabled = dimm.RankEnabled[r];
    row.Rank[r].RankSize = dimm.RankSize[r];
  }
  for (u32 c = 0; c < kSmiChannels; ++c) {
    const u8* spd = host.Spd[c][ddr][slot];
    // Example: spd[5] = 0x19 and spd[4] = 0x02 give (0x19 << 2) | (0 + 1) = 0x65.
    row.Spd[c].Addressing = static_cast<u8>((spd[5] << 2) | (((spd[4] >> 4) & 3) + 1));
    // Bits 3 to 5 are replaced by the rank count: spd[7] = 0x09 and rankCount 2 give (0x11 &
    // ~0x38) | 0x10 = 0x11.
    row.Spd[c].Organisation = static_cast<u8>(((spd[7] + 8) & ~0x38) | ((rankCount & 7) << 3));
    // There is one DeviceVendorId per row, so the value from the last SMI channel of the loop is
    // what remains.
    row.DeviceVendorId = static_cast<u16>(spd[65] | (spd[66] << 8));
    row.ModuleManufacturerId[c] = static_cast<u16>(spd[117] | (spd[118] << 8));
    row.ModuleSerialNumber[c] = static_cast<u32>(spd[122]) | (static_cast<u32>(spd[123]) << 8) |
                                (static_cast<u32>(spd[124]) << 16) | (static_cast<u32>(spd[125]) << 24);
  }
}

// Each channel's 25 bytes are SPD 117 to 121 (5 bytes) then 128 to 147 (20 bytes), which fill
// out[c] exactly.
void FillIdentification(const Host& host, u32 ddr, u32 slot, u8 (&out)[2][25]) {
  for (u32 c = 0; c < kSmiChannels; ++c) {
    const u8* spd = host.Spd[c][ddr][slot];
    u32 k = 0;
    for (u32 i = 117; i <= 121; ++i) out[c][k++] = spd[i];
    for (u32 i = 128; i <= 147; ++i) out[c][k++] = spd[i];
  }
}

}  // namespace

// DisableDdrChannel sets Failed on every DIMM it touches, so any Failed flag on either SMI channel
// counts as a DIMM lost.
bool BranchLostDimms(const Host& host) {
  for (u32 c = 0; c < kSmiChannels; ++c)
    for (u32 d = 0; d < kDdrChannels; ++d)
      for (u32 s = 0; s < kDimmSlots; ++s)
        if (host.Smi[c].Ddr[d].Dimm[s].Failed) return true;
  return false;
}

// Counts enabled ranks from rank 0 up to the first disabled one. Example: RankCount 4 with enabled
// flags 1, 1, 0, 1 gives 2; rank 0 disabled gives 0.
u32 RankCountAtFirstDisabled(const HostDimm& dimm) {
  u32 count = 0;
  while (count < dimm.RankCount && count < kMaxRanks && dimm.RankEnabled[count]) ++count;
  return count;
}

void FillBranchRecord(const Host& host, BranchRecord& record) {
  // Ties the Host's training save area to the record's copy. They must be the same size, and
  // ChangeWordOffset must give a change word's record offset, checked at the last SMI, DDR and
  // slot.
  static_assert(sizeof(host.TrainingSave) == sizeof(record.TrainingSave));
  static_assert(offsetof(TrainingSaveArea, Smi[1].ChangeWord[1][1]) + offsetof(BranchRecord, TrainingSave) ==
                ChangeWordOffset(1, 1, 1));
  // The whole save area is copied first. Each present, unfailed DIMM's own change word is then
  // written over its place in the copy.
  __builtin_memcpy(record.TrainingSave, &host.TrainingSave, sizeof(record.TrainingSave));
  for (u32 c = 0; c < kSmiChannels; ++c)
    for (u32 d = 0; d < kDdrChannels; ++d)
      for (u32 s = 0; s < kDimmSlots; ++s) {
        const HostDimm& dimm = host.Smi[c].Ddr[d].Dimm[s];
        if (!dimm.Present || dimm.Failed) continue;
        // ChangeWordOffset counts from the start of the record, so the TrainingSave field's offset
        // is subtracted to index the byte array.
        const u32 at = ChangeWordOffset(c, d, s) - offsetof(BranchRecord, TrainingSave);
        __builtin_memcpy(&record.TrainingSave[at], &dimm.ChangeWord, sizeof(u32));
      }

  record.PlatformValue = host.PlatformValue;
  record.CpuStepping = host.CpuStepping;
  record.BranchId = host.Branch;
  // While the rows are filled, NumOfDimms is also the index of the next free DimmRow.
  record.NumOfDimms = 0;
  record.ControlByte = host.RecordControl;
  record.Frequency = host.DdrFrequency;
  record.MbType = host.MbType;
  record.MbRevision = host.MbRevision;
  record.CpuType = host.CpuType;
  record.BranchConfig = host.WriteToWriteControl;

  // Slots emptied by DisableDdrChannel lose Present but keep Failed. They are held here and
  // appended after the usable rows.
  struct FailedSlot {
    u8 row, failed, type;
  } failedSlots[kDimmRowsPerBranch] = {};
  u32 failedCount = 0;
  // Only SMI channel 0 is walked, one row per DDR channel and slot position.
  for (u32 d = 0; d < kDdrChannels; ++d) {
    const HostDdrChannel& channel = host.Smi[0].Ddr[d];
    for (u32 s = 0; s < kDimmSlots; ++s) {
      const HostDimm& dimm = channel.Dimm[s];
      if (!dimm.Present) {
        if (dimm.Failed && failedCount < kDimmRowsPerBranch) {
          failedSlots[failedCount++] = {static_cast<u8>(d + s * 2), dimm.Failed, dimm.FailureType};
        }
        continue;
      }
      // A present DIMM is left out when its channel was disabled or when its rank 0 is not
      // enabled.
      if (!channel.HasDimms) continue;
      const u32 ranks = RankCountAtFirstDisabled(dimm);
      if (ranks == 0 || record.NumOfDimms >= kDimmRowsPerBranch) continue;
      FillDimmRow(host, d, s, ranks, record.DimmRow[record.NumOfDimms]);
      FillIdentification(host, d, s, record.IdentBytes[record.NumOfDimms]);
      record.NumOfDimms = static_cast<u8>(record.NumOfDimms + 1);
    }
  }
  // Failed slots take the rows after the usable ones, with Valid 0. Those that do not fit in
  // kDimmRowsPerBranch are dropped.
  for (u32 i = 0; i < failedCount && record.NumOfDimms + i < kDimmRowsPerBranch; ++i) {
    DimmRowRecord& row = record.DimmRow[record.NumOfDimms + i];
    row.Valid = 0;
    row.DimmRowNumber = failedSlots[i].row;
    row.Failed = failedSlots[i].failed;
    row.FailureType = failedSlots[i].type;
  }
}

// Any other failure type, including kFailSpdCrc and 0, maps to MRC_NO_MEMORY.
MrcStatus BranchStatusForFailure(u8 failureType) {
  switch (failureType) {
    case kFailDimmInvalid: return MRC_INVALID_DIMM;
    case kFailTraining: return MRC_DDR_TRAINING_FAILURE;
    case kFailMembist: return MRC_MEMBIST_FAILURE;
    default: return MRC_NO_MEMORY;
  }
}

// Applies the same change to the given DDR channel on both SMI channels. kDisableSlot1 empties the
// channel only when slot 0 is already failed or absent. Any scope other than kDisableChannel or
// kDisableSlot1 disables slot 0, disables slot 1 too when there are two slots, and empties the
// channel.
MrcStatus DisableDdrChannel(Host& host, u8 ddr, u8 scope, u8 failureType) {
  for (u32 c = 0; c < kSmiChannels; ++c) {
    HostDdrChannel& channel = host.Smi[c].Ddr[ddr];
    auto fail = [failureType](HostDimm& dimm) {
      dimm.Failed = 1;
      dimm.FailureType = failureType;
      dimm.Present = 0;
    };
    if (scope == kDisableChannel) {
      channel.HasDimms = 0;
      channel.FailureType = failureType;
      for (u32 s = 0; s < kDimmSlots; ++s) fail(channel.Dimm[s]);
    } else if (scope == kDisableSlot1) {
      fail(channel.Dimm[1]);
      if (channel.Dimm[0].Failed || !channel.Dimm[0].Present) {
        channel.HasDimms = 0;
        channel.FailureType = failureType;
      }
    } else {
      fail(channel.Dimm[0]);
      if (channel.NumSlots == 2) fail(channel.Dimm[1]);
      channel.HasDimms = 0;
      channel.FailureType = failureType;
    }
  }
  // Only SMI channel 0 is checked here; the loop above changes both SMI channels alike.
  for (u32 d = 0; d < kDdrChannels; ++d)
    if (host.Smi[0].Ddr[d].HasDimms) return MRC_SUCCESS;
  return BranchStatusForFailure(failureType);
}

MrcStatus InitStructures(Host& host, const void* /*platformTable*/, Host& /*same*/) {
  TraceMessage(TRACE_MRC, "MRC - InitStructures[START]\n");
  const MemSetup& setup = SetupOf(host);
  // These five fields survive the clear below. PlatformValue is later replaced from the setup.
  const u8 socket = host.Socket, branch = host.Branch, hotPlug = host.HotPlug;
  const u8 platformValue = host.PlatformValue, training = host.TrainingControl;
  // Only the first kHostClearedBytes of the Host are zeroed; bytes past that mark keep what the
  // previous branch left.
  __builtin_memset(&host, 0, kHostClearedBytes);
  host.Socket = socket;
  host.Branch = branch;
  host.HotPlug = hotPlug;
  host.PlatformValue = platformValue;
  host.TrainingControl = training;

  // Bit 7 of the setup options is never carried into the Host.
  host.Options = setup.Options & ~(1u << 7);
  host.Options2 = setup.Options2;

  u32 regs[4] = {};
  CpuidQuery(1, 0, regs);
  host.CpuStepping = CpuSteppingCodeOf(regs[0]);
  host.CpuType = CpuTypeOf(regs[0]);
  host.SetupMixedMbTypes = setup.MixedMbTypes;
  host.SetupMbType = setup.MbType;
  host.SetupCpuType = setup.CpuType;
  __builtin_memcpy(host.ProcessorEqOverride, setup.ProcessorEqOverride, 2);
  __builtin_memcpy(host.BufferEqOverride, setup.BufferEqOverride, 2);
  host.AcpiBase = setup.AcpiBase;
  host.SmbusBase = setup.SmbusBase;
  host.GpioBase = setup.GpioBase;
  host.RootComplexBase = setup.RootComplexBase;
  // Copies raw setup bytes starting at offset 0x41 of MemSetup, whatever fields lie there.
  __builtin_memcpy(host.SetupBytes41, reinterpret_cast<const u8*>(&setup) + 0x41, sizeof(host.SetupBytes41));
  host.VoltageChoice = setup.VoltageChoice;
  __builtin_memcpy(host.Thermal, setup.Thermal, sizeof(host.Thermal));
  host.PlatformValue = setup.PlatformValue;
  host.ExtendedMembistRequest = setup.ExtendedMembistRequest;

  host.DdrChannelsPerBuffer = kDdrChannels;
  host.NumSmiChannels = kSmiChannels;
  host.BranchEnable = 1;
  // There are two branches per socket, so socket 2, branch 1 gives node 5.
  host.NodeIndex = static_cast<u8>(socket * 2 + branch);
  host.SmbusSegment = kNoSmbusSegment;
  host.MembistSeed = setup.MembistSeed != 0 ? setup.MembistSeed : kDefaultMembistSeed;

  // The mask keeps the index in 0 to 7. The node's BranchEnable replaces the 1 set above.
  const NodeRasSetup& node = setup.Node[host.NodeIndex & 7];
  host.BranchEnable = node.BranchEnable;
  host.BranchTraining = node.SpareMode;
  host.BranchNodeControl = node.NodeControl;

  host.PlatformHeader = kPlatformHeader;
  host.PlatformWords[0] = kPlatformWords[0];
  host.PlatformWords[1] = kPlatformWords[1];
  __builtin_memcpy(host.FrequencyTable, kFrequencyTable, sizeof(host.FrequencyTable));
  __builtin_memcpy(host.TechnologyTable, kTechnologyTable, sizeof(host.TechnologyTable));
  __builtin_memcpy(host.ClockPeriods, kClockPeriods, sizeof(host.ClockPeriods));
  static_assert(sizeof(host.RegisterList) == sizeof(kTrainingFieldMap));
  __builtin_memcpy(host.RegisterList, kTrainingFieldMap, sizeof(host.RegisterList));
  // Position is DDR channel times 2 plus slot, so DDR 1, slot 0 is 2 on both SMI channels.
  for (u32 c = 0; c < kSmiChannels; ++c) {
    for (u32 d = 0; d < kDdrChannels; ++d) {
      HostDdrChannel& channel = host.Smi[c].Ddr[d];
      channel.ChannelId = static_cast<u8>(d);
      channel.BufferSmbus = kBufferDescriptor[c];
      channel.NumSlots = kDimmSlots;
      for (u32 s = 0; s < kDimmSlots; ++s) {
        HostDimm& dimm = channel.Dimm[s];
        dimm.Slot = static_cast<u8>(s);
        dimm.Position = static_cast<u8>(d * 2 + s);
        dimm.Neighbour[0] = NeighbourPosition(c, d, s, 0);
        dimm.Neighbour[1] = NeighbourPosition(c, d, s, 1);
        dimm.SpdAddress = kSpdDescriptor[c][d][s];
      }
    }
  }

  host.SetupByte1B = setup.HostByte1B == 2 ? 0 : setup.HostByte1B;
  // A setup value of 3 picks 2 when the byte just stored is 1, else 1; other values pass through.
  host.PowerDownMode = setup.PowerDownMode == 3 ? (host.SetupByte1B == 1 ? 2 : 1) : setup.PowerDownMode;
  host.SetupByte16 = setup.HostByte16;
  host.DdrFrequencyLimit = setup.DdrFrequencyLimit;
  host.SetupByte18 = setup.HostByte18;

  // The register is read first so that with kOptionKeepScratchC8 it is written back unchanged;
  // without the option it is cleared.
  const u32 scratch = CsrRead32(socket, 0, 0, ScratchRegisterC8);
  CsrWrite32(socket, 0, 0, ScratchRegisterC8, (host.Options & kOptionKeepScratchC8) ? scratch : 0);
  for (u32 c = 0; c < kSmiChannels; ++c) host.DcpDescriptor[c] = kDcpDescriptor[c];
  TraceMessage(TRACE_MRC, "MRC - InitStructures[END]\n");
  return MRC_SUCCESS;
}

// Stages run in table order, which is not numeric: 7 before 6, 10 before 9, and 23 before 17. The
// first failing stage ends the run with its status, and the done checkpoint is reached only when
// every stage passes.
MrcStatus FbdHostInit(Host& host) {
  TraceMessage(TRACE_MRC, "MRC - FbdHostInit[START(CPU%d,MEM%d)]\n", host.Socket, host.Branch);
  for (const Stage& stage : kHostStages) {
    // Set before the stage runs, so it names the stage that was running if it stops.
    host.Progress.Step = stage.number;
    const MrcStatus status = RunHostStage(host, stage);
    if (status == MRC_SUCCESS) continue;
    if (stage.number == kStageLinkTraining) {
      // A link training failure disables every DDR channel with kFailTraining. Those return values
      // are ignored and the stage's own status is returned.
      for (u8 d = 0; d < kDdrChannels; ++d) DisableDdrChannel(host, d, kDisableChannel, kFailTraining);
    }
    return status;
  }
  MemCheckpoint(host.Socket, host.Branch, kCheckpointMemoryInitDone, Tag('M', 'F', 'I', 'n'));
  TraceMessage(TRACE_MRC, "MRC - FbdHostInit[END(CPU%d,MEM%d)]\n", host.Socket, host.Branch);
  return MRC_SUCCESS;
}

MrcStatus FbdInit(Host& host, BranchRecord& record) {
  TraceMessage(TRACE_MRC, "MRC - FbdInit[START(MEM%d)]\n", host.Branch);
  // InitStructures clears the Host, so only the fields it keeps carry over from the previous
  // branch.
  InitStructures(host, nullptr, host);
  MrcStatus status;
  // BranchEnable comes from the setup's node entry. A disabled branch runs no stage and reports no
  // memory.
  if (host.BranchEnable) {
    status = FbdHostInit(host);
  } else {
    TraceMessage(TRACE_MRC, "MRC - User has chosen to skip S%dBr%d initialization\n", host.Socket, host.Branch);
    status = MRC_NO_MEMORY;
  }
  record.Status = status;

  // Only success and the listed DIMM-level failures fill the record's rows and fields; link
  // failure, no memory and other statuses leave them unfilled.
  switch (status) {
    case MRC_SUCCESS:
    case MRC_MEMBIST_FAILURE:
    case MRC_MEMBIST_TIMEOUT:
    case MRC_MEMBIST_ECC_FAILURE:
    case MRC_DDR_TRAINING_FAILURE:
    case MRC_CMD2DATA_FAILURE:
    case MRC_INVALID_DIMM:
      FillBranchRecord(host, record);
      break;
    case MRC_SMI_LINK_FAILURE: {
      // The counter is per socket. Below kMaxPowerGoodRetries it is incremented and a full reset
      // is written to the reset port, so training starts again from a power-good cycle.
      const u8 retries = ReadSmiRetrainCounter(host.Socket);
      PrintDebugMessage(DEBUG_SMI_RETRY,
                        "\n\nBIOS - Skt:%d,Br:%d: SMI Channel training failure detected, retries = %d.\n",
                        host.Socket, host.Branch, retries);
      if (retries < kMaxPowerGoodRetries) {
        PrintDebugMessage(DEBUG_SMI_RETRY, "BIOS - issuing power-good cycle as a retry.\n");
        IncrementSmiRetrainCounter(host.Socket);
        IoWrite8(ResetPort, kFullReset);
        HaltForever();  // the reset does not come back here
      }
      PrintDebugMessage(DEBUG_SMI_RETRY, "BIOS - power-good cycle retries exhausted. Proceeding with boot.\n");
      break;
    }
    default:
      break;
  }
  // "No memory" is a failure only when the stages disabled DIMMs the branch
  // had; a branch that is empty or was skipped by the user has not failed.
  if (status != MRC_SUCCESS && status != MRC_INIT_INCOMPLETE && (status != MRC_NO_MEMORY || BranchLostDimms(host))) {
    // The bit is ORed in, so a bit already set by the other branch stays.
    const u32 failures = CsrRead32(host.Socket, 0, 0, BranchFailureRegister);
    CsrWrite32(host.Socket, 0, 0, BranchFailureRegister, failures | (1u << (16 + host.Branch)));
  }
  // Called for every status that reaches this point, after the record and failure bit are settled.
  OemSaveBranchData(host, record);
  TraceMessage(TRACE_MRC, "MRC - FbdInit[END(MEM%d)]. STATUS = %08x\n", host.Branch, status);
  return status;
}

// Runs both branches of one socket on the same Host. The hub reports success once any branch
// succeeds. A failure sets MRC_GENERAL_FAILURE only while no branch has succeeded, and no-memory
// or riser-fault branches leave the hub status unchanged.
MrcStatus RunSocketFbdMemoryInit(Host& host, HubRecord& hub) {
  const u8 socket = host.Socket;
  hub.HubId = socket;
  hub.Status = MRC_NO_MEMORY;
  hub.NumOfBr = 0;
  for (u8 branch = 0; branch < kBranchesPerHub; ++branch) {
    // Set before each branch because InitStructures keeps exactly these from the Host.
    host.Socket = socket;
    host.Branch = branch;
    host.HotPlug = 0;
    BranchRecord& record = hub.Branch[branch];
    record.BranchId = branch;
    // A missing riser skips the branch but still counts it in NumOfBr.
    if (!RiserPresent(socket, branch)) {
      TraceMessage(TRACE_MRC, "BIOS - RunSocketFbdMemoryInit OEM code Skipping Socket=%d Br=%d\n", socket, branch);
      record.Status = MRC_RISER_FAULT;
      hub.NumOfBr = static_cast<u8>(hub.NumOfBr + 1);
      continue;
    }
    TraceMessage(TRACE_MRC, "BIOS - RunSocketFbdMemoryInit OEM code Initializing Socket=%d Br=%d\n", socket, branch);
    const MrcStatus status = FbdInit(host, record);
    if (status == MRC_SUCCESS) {
      hub.Status = MRC_SUCCESS;
      // Warnings are copied for success and real failures; a no-memory branch's record keeps its
      // earlier warning log.
      __builtin_memcpy(&record.Warnings, &host.Warnings, sizeof(record.Warnings));
    } else if (status == MRC_NO_MEMORY) {
      record.Status = MRC_NO_MEMORY;
    } else {
      record.Status = status;
      if (hub.Status != MRC_SUCCESS) hub.Status = MRC_GENERAL_FAILURE;
      __builtin_memcpy(&record.Warnings, &host.Warnings, sizeof(record.Warnings));
    }
    hub.NumOfBr = static_cast<u8>(hub.NumOfBr + 1);
  }
  return hub.Status;
}

}  // namespace sillet
