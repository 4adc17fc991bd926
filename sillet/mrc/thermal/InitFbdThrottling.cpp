// Stage 20: closed-loop thermal throttling of a branch. The model runs on
// the DIMMs of SMI channel 0 (the partners on channel 1 are identical and
// sit at the same places); the sensors of both channels, the buffers'
// sensor polling and the controller's throttle window follow from it.
#include "../../frame/Math64.h"
#include "../../frame/Print.h"
#include "../../frame/TraceLevels.h"
#include "../McRegisters.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "../dimm/TechnologyTable.h"
#include "../link/SmiLink.h"
#include "../spd/Spd.h"
#include "../timing/Timing.h"
#include "../train/ChannelWords.h"
#include "Thermal.h"
#include "ThermalTables.h"
#include "ThrottleRegisters.h"
#include "Throttling.h"

namespace sillet {

namespace {

// Trace level used only for the stage's START and END messages.
constexpr u32 kTraceStageEdges = 0x2;
constexpr u32 kTagThrottling = 0x4D746872;  // Mthr

// The block is copied bytewise in and out of HostDimm::Thermal, so the two sizes must agree.
static_assert(sizeof(DimmThermal) == sizeof(HostDimm::Thermal));

// Evaluates expr once. Any status other than MRC_SUCCESS is returned from the enclosing function,
// which ends the stage at the first failed access.
#define THROTTLE_TRY(expr)                              \
  do {                                                  \
    const MrcStatus throttle_status_ = (expr);          \
    if (throttle_status_ != MRC_SUCCESS) return throttle_status_; \
  } while (0)

// The record keeps the block as bytes (the Host is packed): work on a copy.
DimmThermal LoadBlock(const HostDimm& dimm) {
  DimmThermal block;
  __builtin_memcpy(&block, dimm.Thermal, sizeof(block));
  return block;
}
// Every edit of a block goes through a LoadBlock copy, so a change is lost unless it is stored
// back here.
void StoreBlock(HostDimm& dimm, const DimmThermal& block) { __builtin_memcpy(dimm.Thermal, &block, sizeof(block)); }

ThermalBranch BranchOf(const Host& host) {
  ThermalBranch b{};
  b.Frequency = host.DdrFrequency;
  // A zero SetupByte1B selects the power-down background; ThrottlingSteps uses the same test to
  // count only CAS commands.
  b.IdleBackground = host.SetupByte1B == 0;
  b.tCK = host.MinClockPeriod;
  b.tRAS = host.Times.tRAS;
  b.tRC = host.Times.tRC;
  b.tRFC = host.Times.tRFC;
  return b;
}

ThermalParameters ParametersOf(const Host& host) { return ThermalParametersFrom(host.Thermal); }

// A slot counts only if its channel has DIMMs, the slot lies within both the channel's and the
// array's slot count, and the DIMM is present.
bool InModel(const Host& host, u8 smi, u8 ddr, u8 slot) {
  const HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
  return channel.HasDimms && slot < channel.NumSlots && slot < kDimmSlots && channel.Dimm[slot].Present;
}

// Bit smi x 4 + DDR channel x 2 + slot for every present DIMM.
u8 PresentSlots(const Host& host) {
  // For example, SMI 1, DDR channel 0, slot 1 sets bit 5.
  u8 bits = 0;
  for (u8 smi = 0; smi < kSmiChannels; ++smi)
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr)
      for (u8 slot = 0; slot < kDimmSlots; ++slot)
        if (InModel(host, smi, ddr, slot)) bits = static_cast<u8>(bits | 1u << (smi * 4 + ddr * 2 + slot));
  return bits;
}

// The widths and rank count are passed in because the block does not keep them.
void TraceStatic(const DimmThermal& b, u32 dimmWidth, u32 dramWidth, u32 ranks, u32 iddActivate) {
  TraceMessage(TRACE_THERMAL, "MRC - DIMM dimmWidth = %d\n", dimmWidth);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM dramWidth = %d\n", dramWidth);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM ranksPerDimm = %d\n", ranks);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM numDram = %d\n", b.numDram);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM ioReadLocal = %d\n", b.ioReadLocal);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM ioReadOther = %d\n", b.ioReadOther);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM ioWriteLocal = %d\n", b.ioWriteLocal);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM ioWriteOther = %d\n", b.ioWriteOther);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM idd_activate = %d\n", iddActivate);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM dramPeakActTrcRank = %d\n", b.dramPeakActTrcRank);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM dramPeakActivatePower = %d\n", b.dramPeakActivatePower);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM dramPeakReadPower = %d\n", b.dramPeakReadPower);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM dramPeakWritePower = %d\n", b.dramPeakWritePower);
  TraceMessage(TRACE_THERMAL, "MRC - DIMM dramRefreshPower = %d\n", b.dramRefreshPower);
}

// Static power and thermal constants of one DIMM of SMI channel 0. False
// when the DIMM lies outside the power tables.
bool ModelDimm(Host& host, const ThermalBranch& branch, const ThermalParameters& parameters, u8 ddr, u8 slot) {
  HostDdrChannel& channel = host.Smi[0].Ddr[ddr];
  HostDimm& dimm = channel.Dimm[slot];
  DimmThermal block = LoadBlock(dimm);
  // The case limit and neighbour words go into the block before any model step, because the search
  // and the temperature prediction read them from there.
  block.DramTcaseMax = dimm.CaseTempMax;
  block.Neighbour1 = dimm.Neighbour[0];
  block.Neighbour2 = dimm.Neighbour[1];

  TraceMessage(TRACE_THERMAL, "MRC - CalcStaticPower (Ch#%d, Ddr#%d, Dimm#%d):\n", 0, ddr, slot);
  DimmPowerInput input{};
  // An out-of-range TechIndex leaves the width at zero, which CalcStaticPower rejects.
  if (dimm.TechIndex < kTechnologyEntries) {
    const u8* tech = &host.TechnologyTable[dimm.TechIndex * kTechnologyEntryBytes];
    input.DramWidth = tech[kTechWidth];
    input.RowBits = tech[kTechRowBits];
    input.ColumnBits = tech[kTechColumnBits];
  }
  input.Ranks = dimm.RankCount;
  // Bit 3 of SPD byte 8 selects the 72-bit bus.
  input.Ecc = (GetSpdByte(host, 0, ddr, slot, 8) & 0x08) != 0;
  input.SlotsInUse = channel.SlotsInUse;
  input.Slot = slot;
  u32 iddActivate = 0;
  const bool modelled = CalcStaticPower(branch, input, block, &iddActivate);
  if (modelled) {
    TraceStatic(block, input.Ecc ? 72 : 64, input.DramWidth, input.Ranks, iddActivate);
  } else {
    TraceMessage(TRACE_ERROR, "MRC - ERROR: DIMM outside the power tables, taken as over its limits\n");
  }

  TraceMessage(TRACE_THERMAL, "MRC - CalcThermalConstants (Ch#%d, Ddr#%d, Dimm#%d):\n", 0, ddr, slot);
  const s16 key = DimmThermalKey(GetSpdByte(host, 0, ddr, slot, 62), GetSpdByte(host, 0, ddr, slot, 64),
                                 GetSpdByte(host, 0, ddr, slot, 33));
  // Thermal constants are computed even when the static power was rejected, so T_la is still set
  // for sensor programming.
  const ThermalConstantsTerms t = CalcThermalConstants(parameters, key, block);
  if (!t.type.found) {
    TraceMessage(TRACE_ERROR, "MRC - ERROR: RDIMM TT SPD Data Unknown. Can't Find RDIMM in dimmTypeTable Table\n");
    TraceMessage(TRACE_ERROR, "Use R/C F as worst-case thermal properties\n");
  } else {
    TraceMessage(TRACE_THERMAL, "MRC - RDIMM RAW CARD Index = %d\n", t.type.index);
  }
  TraceMessage(TRACE_THERMAL, "MRC - Bounded DIMM Pitch = %d\n", t.pitch);
  TraceMessage(TRACE_THERMAL, "MRC - sysTempInlet = %d\n", t.sysTempInlet);
  TraceMessage(TRACE_THERMAL, "MRC - altitude correction = %d\n", t.altitudeCorrection);
  TraceMessage(TRACE_THERMAL, "MRC - Bound air flow input = %d\n", t.air);
  TraceMessage(TRACE_THERMAL, "MRC - Altitude corrected Air Flow = %d\n", t.correctedAir);
  TraceMessage(TRACE_THERMAL, "MRC - Memory Local Ambient Temperature (T_la) = %d\n", block.T_la);
  for (u32 j = 0; j < kPsiTerms; ++j) TraceMessage(TRACE_THERMAL, "MRC - Psi_corr[%d]= %d\n", j, block.Psi_corr[j]);
  // Both the static power and the thermal constants reach the record only through this store.
  StoreBlock(dimm, block);
  return modelled;
}

// The bandwidth of one DIMM of SMI channel 0; its block gets MtsCritical
// and the powers of that bandwidth.
u16 SearchDimm(Host& host, const ThermalBranch& branch, u8 presentSlots, u8 ddr, u8 slot, bool modelled) {
  HostDimm& dimm = host.Smi[0].Ddr[ddr].Dimm[slot];
  DimmThermal block = LoadBlock(dimm);
  BandwidthSearch search{};
  // The && short-circuits, so a DIMM outside the tables is never bisected. A failed
  // CalcDynamicPower is treated the same way.
  const bool searched = modelled && BisectDimmBandwidth(branch, block, presentSlots, search);
  if (searched) {
    TraceMessage(TRACE_THERMAL, "MRC - CalcDynamicPower(DIMM.sa = %02x) based on DIMM BW (%d) vs Peak BW (%d):\n",
                 dimm.Position, search.bandwidth, kPeakBandwidth);
    TraceMessage(TRACE_THERMAL, "MRC - DIMM DramPower  = %d\n", block.DramPower);
    TraceMessage(TRACE_THERMAL, "MRC - RegPower = %d\n", block.RegPower);
    TraceMessage(TRACE_THERMAL, "MRC - PredictDimmTemperature(DIMM.sa = %02x):\n", dimm.Position);
    TraceMessage(TRACE_THERMAL, "MRC - regTemp = %d\n", search.last.regTemp);
    TraceMessage(TRACE_THERMAL, "MRC - dramTemp = %d\n", search.last.dramTemp);
    TraceMessage(TRACE_THERMAL, "MRC - sensorTemp = %d\n", search.last.sensorTemp);
  }
  if (!searched || search.tooHot) {
    if (searched) {
      TraceMessage(TRACE_THERMAL, "MRC - RegTemp[%d] vs REG_TJ_MAX[%d]\n", search.last.regTemp, REG_TJ_MAX);
      TraceMessage(TRACE_THERMAL, "MRC - DramTemp[%d] vs DramTcaseMax[%d]\n", search.last.dramTemp, block.DramTcaseMax);
    }
    // Over its limits even at the floor (or outside the tables): the floor
    // and the fixed critical temperature.
    block.MtsCritical = block.DramTcaseMax > kCriticalHotExtended ? kCriticalHotExtended : kCriticalHotDefault;
    // Uses the same location code, ddr x 4 + slot, as the missing-sensor warning in
    // ThrottlingSteps.
    LogWarning(host, kWarnThermal, 0, static_cast<u8>(ddr * 4 + slot), 0xFF);
    // The floor share enters the common bandwidth, which then becomes the floor for the whole
    // branch.
    search.bandwidth = kMinBandwidth;
  }
  StoreBlock(dimm, block);
  // Temperatures are printed as 0 when no search ran, because search.last was never filled.
  TraceMessage(TRACE_THERMAL,
               "S%d.Br%d.Ddr%d.D%d thermal: bandwidth %d/256, DramPower %d mW, RegPower %d mW, regTemp %d, "
               "dramTemp %d, sensorTemp %d, critical %d\n",
               host.Socket, host.Branch, ddr, slot, search.bandwidth, block.DramPower, block.RegPower,
               searched ? search.last.regTemp : 0, searched ? search.last.dramTemp : 0,
               searched ? search.last.sensorTemp : 0, block.MtsCritical);
  return search.bandwidth;
}

MrcStatus ProgramBufferPolling(Host& host, u8 smi, u8 ddrId) {
  // The enable bit is set only after the other polling registers have been written; a failure at
  // any step returns before the enable.
  THROTTLE_TRY(ModifyAmbCfgInband(host, smi, ddrId, BUF_MTS_POLL_CONTROL, 0xF, 0x7));
  THROTTLE_TRY(WriteAmbCfgInband(host, smi, ddrId, BUF_MTS_POLL_82, 0xF8));
  THROTTLE_TRY(WriteAmbCfgInband(host, smi, ddrId, BUF_MTS_POLL_81, 0xFF));
  THROTTLE_TRY(WriteAmbCfgInband(host, smi, ddrId, BUF_MTS_POLL_80, 0xFF));
  THROTTLE_TRY(ModifyAmbCfgInband(host, smi, ddrId, BUF_MTS_POLL_8C, Bit(2), 0));
  THROTTLE_TRY(ModifyAmbCfgInband(host, smi, ddrId, BUF_MTS_POLL_ENABLE, Bit(0), Bit(0)));
  return MRC_SUCCESS;
}

void ProgramSensor(Host& host, u8 smi, u8 ddr, u8 slot) {
  const HostDimm& dimm = host.Smi[smi].Ddr[ddr].Dimm[slot];
  // A DIMM of SMI channel 1 takes the model of its partner on channel 0.
  const DimmThermal partner = LoadBlock(host.Smi[0].Ddr[ddr].Dimm[slot]);
  // The sensor address keeps the low nibble of the DIMM's SPD address on the sensor base.
  const u8 sa = static_cast<u8>(kMtsAddressBase | (SmbusSlaveAddress(dimm.SpdAddress) & 0x0F));
  // The SPD descriptor is reused with the new slave address, and its low byte is replaced by the
  // sensor component code.
  const u32 descriptor = (SmbusWithSlaveAddress(dimm.SpdAddress, sa) & ~0xFFu) | kMtsComponent;

  u8 bytes[2] = {0, 0};
  // A capability that cannot be read counts as the coarser sensor (the
  // larger guard band).
  if (ReadSmb(host, descriptor, MTS_CAPABILITY, 2, bytes) != MRC_SUCCESS) bytes[0] = bytes[1] = 0;
  // Most significant byte first: bytes 0x01, 0x40 give 0x0140.
  const u16 capability = static_cast<u16>(bytes[0] << 8 | bytes[1]);
  TraceMessage(TRACE_THERMAL, "MRC - MTS_CAPABILITY[Ch%d Ddr%d Dimm%d Sa%02x] = %04x\n", smi, ddr, slot, sa, capability);

  // In 1/16 degree units, the guard is 1 degree for an accurate sensor and 2 degrees otherwise.
  const u16 guard = (capability & kMtsCapabilityAccurate) ? 16 : 32;
  const ThermalParameters parameters = ParametersOf(host);
  // The sensor limit comes from the channel 0 partner's MtsCritical, less the margin and guard,
  // and is held no lower than that partner's T_la.
  const u16 critical = MtsCriticalLimit(partner.MtsCritical, parameters.CriticalMargin, guard, partner.T_la);
  TraceMessage(TRACE_THERMAL, "MRC - MTS_CRITICAL[Ch%d Ddr%d Dimm%d Sa%02x] = %d\n", smi, ddr, slot, sa, critical);
  const u8 criticalBytes[2] = {static_cast<u8>(critical >> 8), static_cast<u8>(critical)};
  // A sensor that does not answer does not stop the stage.
  (void)WriteSmb(host, descriptor, MTS_CRITICAL, 2, criticalBytes);

  // The hysteresis goes into bits 10:9; a setting of 1 adds 0x200 to kMtsConfigBits.
  const u16 config = static_cast<u16>(parameters.MtsHysteresis << 9 | kMtsConfigBits);
  TraceMessage(TRACE_THERMAL, "MRC - MTS_CONFIG[Ch%d Ddr%d Dimm%d Sa%02x] = %04x\n", smi, ddr, slot, sa, config);
  const u8 configBytes[2] = {static_cast<u8>(config >> 8), static_cast<u8>(config)};
  (void)WriteSmb(host, descriptor, MTS_CONFIG, 2, configBytes);
}

// Each SMI channel's SMBus segment is selected before its sensors are written. A segment or buffer
// failure ends the stage, while sensor write failures do not.
MrcStatus ProgramSensors(Host& host) {
  for (u8 smi = 0; smi < kSmiChannels; ++smi) {
    THROTTLE_TRY(SelectSmbusSegment(host, host.Branch, smi));
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      const HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
      if (!channel.HasDimms) continue;
      for (u8 slot = 0; slot < channel.NumSlots && slot < kDimmSlots; ++slot)
        if (InModel(host, smi, ddr, slot)) ProgramSensor(host, smi, ddr, slot);
      // Once per memory buffer.
      if (channel.ChannelId == 0) THROTTLE_TRY(ProgramBufferPolling(host, smi, channel.ChannelId));
    }
  }
  return MRC_SUCCESS;
}

// Without closed-loop throttling nothing holds the DRAMs below 85 degrees,
// so they refresh at double rate. The buffers took the refresh interval
// when the DDR interface was configured and keep it: the new one is
// written to every DDR port with DIMMs (auto-refresh and nRFC are kept).
MrcStatus DoubleRefreshRate(Host& host) {
  // nREFI takes the n2REFI value first, so every RefreshWord below is built from it.
  host.nREFI = host.n2REFI;
  for (u8 smi = 0; smi < kSmiChannels; ++smi)
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      const HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
      // Whether a port is written depends on SMI channel 0's DDR channel, for both SMI channels.
      if (!host.Smi[0].Ddr[ddr].HasDimms) continue;
      const u32 word = RefreshWord(host.Clocks.nRFC, host.nREFI, channel.RefreshFlags);
      THROTTLE_TRY(ModifyAmbCfgInband(host, smi, channel.ChannelId, BUF_PORT_REFRESH, kRefreshIntervalMask,
                                      word & kRefreshIntervalMask));
    }
  return MRC_SUCCESS;
}

MrcStatus ThrottlingSteps(Host& host) {
  // Without the closed-loop option, the only step is the double refresh rate; no model runs and no
  // throttle registers are written.
  if (!(host.Options & kOptionClosedLoopThrottling)) return DoubleRefreshRate(host);

  const ThermalBranch branch = BranchOf(host);
  const ThermalParameters parameters = ParametersOf(host);
  bool modelled[kDdrChannels][kDimmSlots] = {};
  for (u8 ddr = 0; ddr < kDdrChannels; ++ddr)
    for (u8 slot = 0; slot < kDimmSlots; ++slot) {
      if (!InModel(host, 0, ddr, slot)) continue;
      // Bit 7 of SPD byte 32 clear: the DIMM is still modelled, but NoThermalSensor skips sensor
      // programming and selects the no-sensor window mode.
      if (!(GetSpdByte(host, 0, ddr, slot, 32) & 0x80)) {
        LogWarning(host, kWarnThermal, 0, static_cast<u8>(ddr * 4 + slot), 0xFF);
        host.NoThermalSensor = 1;
      }
      // The result is kept so SearchDimm can skip bisection for DIMMs outside the power tables.
      modelled[ddr][slot] = ModelDimm(host, branch, parameters, ddr, slot);
    }

  THROTTLE_TRY(SelectSmbusSegment(host, host.Branch, 0));
  // Taken from both SMI channels, so a neighbour on channel 1 heats a channel 0 model.
  const u8 present = PresentSlots(host);
  u8 maxDpc = 0;
  // Sized for every slot of SMI channel 0; count holds only the slots InModel accepts.
  u16 bandwidths[kDdrChannels * kDimmSlots];
  u32 count = 0;
  for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
    const HostDdrChannel& channel = host.Smi[0].Ddr[ddr];
    // Only SMI channel 0 decides maxDpc, and with it the counting mode below.
    if (channel.HasDimms && channel.SlotsInUse > maxDpc) maxDpc = channel.SlotsInUse;
    for (u8 slot = 0; slot < kDimmSlots; ++slot) {
      if (!InModel(host, 0, ddr, slot)) continue;
      bandwidths[count++] = SearchDimm(host, branch, present, ddr, slot, modelled[ddr][slot]);
    }
  }
  // This is the smallest share found, so the hottest DIMM sets the throttle for the branch; with
  // no DIMMs it is 0.
  host.CommonDimmBw = CommonDimmBw(bandwidths, count);
  TraceMessage(TRACE_THERMAL, "MRC - Common DIMM BW Calculated from Peak BW of 256 = %d\n", host.CommonDimmBw);

  // Sensors are programmed only when every modelled DIMM reported one.
  if (!host.NoThermalSensor) THROTTLE_TRY(ProgramSensors(host));

  u32 c = 0, counting = kCountCas;
  // The counting mode follows the background: power-down counts CAS only; otherwise more than one
  // DIMM per channel counts RAS and CAS, and a single DIMM counts PRE, RAS and CAS. c passes the
  // same choice to ThrottleMaxCommands.
  if (host.SetupByte1B == 0) {
    TraceMessage(TRACE_THERMAL, "MRC - Count only CAS commands\n");
  } else if (maxDpc > 1) {
    c = 1;
    counting = kCountRasCas;
    TraceMessage(TRACE_THERMAL, "MRC - Count only RAS and CAS commands\n");
  } else {
    c = 2;
    counting = kCountPreRasCas;
    TraceMessage(TRACE_THERMAL, "MRC - Count only PRE, RAS and CAS commands\n");
  }

  // The 64-bit memory clock in Hz becomes MHz before the 32-bit arithmetic.
  const u32 clockMHz = static_cast<u32>(Divide64By32(MemoryClock(host), 1000000));
  // A frequency outside the tables gives a rate of 0 rather than an out-of-bounds read.
  const u32 rate = host.DdrFrequency < kThermalFrequencies ? thermal::transferRate[host.DdrFrequency] / 1000000 : 0;
  const u32 maxCommands = ThrottleMaxCommands(rate, host.CommonDimmBw, c, clockMHz);
  TraceMessage(TRACE_THERMAL, "MRC - Max Commands = %d\n", maxCommands);
  // The low 16 bits of the command count sit above bit 8, with the base bits and the sensor or
  // no-sensor mode added.
  const u32 window = (maxCommands & 0xFFFF) << 8 | kThrottleWindowBase |
                     (host.NoThermalSensor ? kThrottleModeNoSensors : kThrottleModeSensors);
  // The same window goes to all three window registers.
  WriteMc(host, MC_THROTTLE_WINDOW0, window);
  WriteMc(host, MC_THROTTLE_WINDOW1, window);
  WriteMc(host, MC_THROTTLE_WINDOW2, window);
  WriteMc(host, MC_THROTTLE_COUNTING, counting);
  // Read-modify-write sets only the CLTT enable bit and keeps the rest of the register.
  ModifyMc(host, MC_REFRESH_SCHEDULE_CLTT, kMcClttEnable, kMcClttEnable);
  TraceMessage(TRACE_BIOS, "BIOS - Configure MEM_THROTTLE_N response for PowerSafe and CLTT back-up algorithm\n");
  WriteMc(host, MC_THROTTLE_RESPONSE, kThrottleResponse);
  return MRC_SUCCESS;
}

}  // namespace

MrcStatus InitFbdThrottling(Host& host) {
  TraceMessage(kTraceStageEdges, "MRC - InitFbdThrottling[START]\n");
  // The checkpoint is recorded before any step, so a failing step still leaves the stage marked.
  MemCheckpoint(host.Socket, host.Branch, kCheckpointThrottling, kTagThrottling);
  const MrcStatus status = ThrottlingSteps(host);
  // A failure returns the first failing status and skips the END trace.
  if (status != MRC_SUCCESS) return status;
  TraceMessage(kTraceStageEdges, "MRC - InitFbdThrottling[END]\n");
  return MRC_SUCCESS;
}

}  // namespace sillet
