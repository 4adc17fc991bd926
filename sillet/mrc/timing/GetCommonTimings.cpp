// Stage 10: the worst case of every DIMM's timing parameters, in clocks at
// the branch's frequency; CAS latency, CAS write latency and refresh
// intervals.
#include "../../frame/Print.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "FrequencyTable.h"
#include "Timing.h"
#include "TimingRules.h"

namespace sillet {

namespace {

constexpr u8 kPortValue5 = 5;
// 62400 eighths of a nanosecond is 7800 ns. At tck 12 (1.5 ns) this gives nREFI 62400 / 12 = 5200
// clocks.
constexpr u32 kRefreshInterval = 62400;    // 7.8 us in 1/8 ns
constexpr u32 kRefreshInterval2x = 31200;  // 3.9 us
constexpr u8 kExtendedRange = 1;           // SPD byte 31 bits 1:0: extended range, no self refresh
constexpr u8 kExtendedWithAsr = 3;

// Keeps the largest of each timing over every present DIMM on channels with DIMMs. It also ANDs
// each DIMM's CAS mask into host.CasMask, which the caller first sets to all ones. Every DIMM
// visited is reset to the default case temperature.
void GatherDimmTimes(Host& host) {
  for (u32 c = 0; c < kSmiChannels; ++c) {
    for (u32 d = 0; d < kDdrChannels; ++d) {
      HostDdrChannel& channel = host.Smi[c].Ddr[d];
      if (!channel.HasDimms) continue;
      for (u32 s = 0; s < kDimmSlots; ++s) {
        HostDimm& dimm = channel.Dimm[s];
        if (!dimm.Present) continue;
        const u8* spd = host.Spd[c][d][s];
        DramTimes times{};
        DimmTimesFromSpd(spd, times);
        MergeWorstTimes(host.Times, times);
        host.CasMask &= CasMaskFromSpd(spd);
        channel.PortValue5 = kPortValue5;
        dimm.CaseTempMax = kCaseTempDefault;
      }
    }
  }
}

// With extended temperature operation: refresh flags from SPD byte 31 and
// the higher case temperature on channels that run extended.
void ApplyExtendedTemperature(Host& host) {
  for (u32 c = 0; c < kSmiChannels; ++c) {
    for (u32 d = 0; d < kDdrChannels; ++d) {
      HostDdrChannel& channel = host.Smi[c].Ddr[d];
      if (!channel.HasDimms) continue;
      for (u32 s = 0; s < kDimmSlots; ++s) {
        if (!channel.Dimm[s].Present) continue;
        // Bits 1:0 of SPD byte 31. Value 1 asks for both extended and doubled refresh, value 3 for
        // extended refresh only, and 0 or 2 add nothing.
        const u8 range = host.Spd[c][d][s][31] & 3;
        if (range == kExtendedRange) channel.RefreshFlags |= kRefreshExtended | kRefreshDouble;
        if (range == kExtendedWithAsr) channel.RefreshFlags |= kRefreshExtended;
      }
      // The flags are gathered over all slots first. So one extended DIMM raises every present
      // DIMM on that channel to the extended case temperature.
      if (!(channel.RefreshFlags & kRefreshExtended)) continue;
      for (u32 s = 0; s < kDimmSlots; ++s)
        if (channel.Dimm[s].Present) channel.Dimm[s].CaseTempMax = kCaseTempExtended;
    }
  }
}

}  // namespace

MrcStatus GetCommonTimings(Host& host) {
  TraceMessage(TRACE_MRC, "MRC - GetCommonTimings[START]\n");
  MemCheckpoint(host.Socket, host.Branch, kCheckpointCommonTimings, Tag('M', 'T', 'D', 't'));
  // CasMask starts as all ones so that the AND keeps only latencies every DIMM supports. The
  // refresh intervals stay 0xFFFF if tck turns out to be zero.
  host.nREFI = host.n2REFI = host.CasMask = 0xFFFF;

  GatherDimmTimes(host);
  // Must follow GatherDimmTimes, because it resets each case temperature to the default and would
  // undo the extended value.
  if (host.Options & kOptionExtendedTemperature) {
    // Every DIMM still has the default case temperature here.
    ApplyExtendedTemperature(host);
    LogWarning(host, kWarnExtendedTemperature, 0xFF, 0xFF, 0xFF);
  }

  // A frequency index past the period table gives tck 0. Every clock count then becomes 0 and the
  // refresh intervals keep 0xFFFF.
  const u8 tck = host.DdrFrequency < kDdrFrequencies ? host.ClockPeriods[host.DdrFrequency] : 0;
  ClocksForTimes(host.Times, tck, host.Clocks);
  // CWL is read from the frequency entry that InitFbdClocks chose, not from the DIMM data.
  host.Cwl = host.FrequencyTable[host.FrequencyEntry * kFrequencyEntryBytes + kEntryCwl];
  if (tck != 0) {
    host.nREFI = static_cast<u16>(kRefreshInterval / tck);
    host.n2REFI = static_cast<u16>(kRefreshInterval2x / tck);
  }
  // nCL starts as tAA rounded up to clocks and is raised to the lowest latency the shared mask
  // allows. For example, nCL 6 with mask bits only for CL 7 and 9 gives 7.
  host.Clocks.nCL = ChooseCasLatency(host.Clocks.nCL, host.CasMask);
  // tCL is recomputed from the chosen latency, so it can exceed the worst tAA.
  host.tCL = static_cast<u16>(host.Clocks.nCL * tck);

  const DramTimes& t = host.Times;
  const DramClocks& n = host.Clocks;
  TraceMessage(TRACE_MRC, "MRC - Common tCL/nCL = %04x/%04x\n", host.tCL, n.nCL);
  TraceMessage(TRACE_MRC, "MRC - Common tRCD/nRCD = %04x/%04x\n", t.tRCD, n.nRCD);
  TraceMessage(TRACE_MRC, "MRC - Common tRP/nRP = %04x/%04x\n", t.tRP, n.nRP);
  TraceMessage(TRACE_MRC, "MRC - Common tRC/nRC = %04x/%04x\n", t.tRC, n.nRC);
  TraceMessage(TRACE_MRC, "MRC - Common tRFC/nRFC = %04x/%04x\n", t.tRFC, n.nRFC);
  TraceMessage(TRACE_MRC, "MRC - Common tWTR/nWTR = %04x/%04x\n", t.tWTR, n.nWTR);
  TraceMessage(TRACE_MRC, "MRC - Common tRAS/nRAS = %04x/%04x\n", t.tRAS, n.nRAS);
  TraceMessage(TRACE_MRC, "MRC - Common tRTP/nRTP = %04x/%04x\n", t.tRTP, n.nRTP);
  // tXSNR is printed as tRFC plus 80 eighths (10 ns), the same time that nXSNR is counted from in
  // ClocksForTimes.
  TraceMessage(TRACE_MRC, "MRC - Common tXSNR/nXSNR = %04x/%04x\n", t.tRFC + 80, n.nXSNR);
  TraceMessage(TRACE_MRC, "MRC - Common tRRD/nRRD = %04x/%04x\n", t.tRRD, n.nRRD);
  TraceMessage(TRACE_MRC, "MRC - Common nREFI = %04x\n", host.nREFI);
  TraceMessage(TRACE_MRC, "MRC - Common n2REFI = %04x\n", host.n2REFI);
  TraceMessage(TRACE_MRC, "MRC - Common nWR = %04x\n", n.nWR);
  TraceMessage(TRACE_MRC, "MRC - Common CWL = %04x\n", host.Cwl);
  TraceMessage(TRACE_MRC, "MRC - GetCommonTimings[END]\n");
  return MRC_SUCCESS;
}

}  // namespace sillet
