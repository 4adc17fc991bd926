// Stage 18 (second half): the controller's DRAM timing registers in its
// own clock.
#include "../../frame/Print.h"
#include "../McRegisters.h"
#include "../MemCheckpoint.h"
#include "../timing/FrequencyTable.h"
#include "../timing/Timing.h"
#include "HostTimings.h"
#include "Mc.h"
#include "McInternal.h"

namespace sillet {

namespace {

constexpr u32 kTagHostConfig = 0x4D494843;  // MIHC

// Prints the four 7-bit fields of word from bits 27:21 down to bits 6:0, in the order the format's
// four numbers take them.
void TraceTurnarounds(const char* format, u32 word) {
  TraceMessage(TRACE_MC, format, (word >> 21) & 0x7F, (word >> 14) & 0x7F, (word >> 7) & 0x7F, word & 0x7F);
}

}  // namespace

// Value-initialised, so every field not set below is zero. FrequencyEntry selects the table entry;
// its bytes 16 and 17 form a little-endian ratio, and a zero ratio falls back to one DRAM clock in
// whole controller clocks times 100.
HostTimingInput HostTimingInputOf(const Host& host) {
  const u8* entry = &host.FrequencyTable[host.FrequencyEntry * kFrequencyEntryBytes];
  HostTimingInput in{};
  in.wsm = host.CpuType == kCpuTypeWsmEx;
  in.fMcMhz = MemoryClockMhz(host);
  in.mcAtLeastUncore = MemoryClock(host) >= UncoreClock(host);
  in.minTck = host.MinClockPeriod;
  in.nCL = host.Clocks.nCL;
  in.nRCD = host.Clocks.nRCD;
  in.nRP = host.Clocks.nRP;
  in.nRC = host.Clocks.nRC;
  in.nRFC = host.Clocks.nRFC;
  in.nWR = host.Clocks.nWR;
  in.nRRD = host.Clocks.nRRD;
  in.cwl = host.Cwl;
  in.r = McDramRatio(static_cast<u16>(entry[16] | (entry[17] << 8)), host.MinClockPeriod, in.fMcMhz);
  in.entryByte18 = entry[18];
  in.ddrIndex = host.DdrFrequency;
  in.uncoreClass = host.RatioClass;
  in.options = host.Options;
  in.options2 = host.Options2;
  in.powerDownMode = host.PowerDownMode;
  in.x8OnSmi0 = X8OnSmiChannel0(host);
  in.singleRank = host.HasSingleRank != 0;
  return in;
}

// Applies the updates in the order HostTimingUpdates returns them, each as a read-modify-write of
// its mask, then reads three registers back only to trace them. The array holds the 14 updates the
// call writes at most; the stage always returns success.
MrcStatus InitMemoryHostConfig(Host& host) {
  MemCheckpoint(host.Socket, host.Branch, kCheckpointHostConfig, kTagHostConfig);
  McFieldUpdate updates[kMaxHostTimingUpdates];
  const u32 count = HostTimingUpdates(HostTimingInputOf(host), updates);
  for (u32 i = 0; i < count; ++i) ModifyMc(host, updates[i].reg, updates[i].mask, updates[i].value);
  TraceTurnarounds("MRC - DRAM_TIMING_5:   R2R=%2d   W2W=%2d   W2R=%2d   R2W=%2d\n", ReadMc(host, MC_DRAM_TIMING_5));
  TraceTurnarounds("MRC - DRAM_TIMING_7_9: R2R=%2d   W2W=%2d   W2R=%2d   R2W=%2d\n", ReadMc(host, MC_DRAM_TIMING_7_9));
  TraceTurnarounds("MRC - DRAM_TIMING_8:   R2R=%2d   W2W=%2d   W2R=%2d   R2W=%2d\n", ReadMc(host, MC_DRAM_TIMING_8));
  return MRC_SUCCESS;
}

}  // namespace sillet
