// Stage 3: accept the registered DDR3 DIMMs of the branch and collect their
// identification and minimum clock periods.
#include "../../frame/Print.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "../SocketInit.h"
#include "Dimm.h"
#include "DimmRules.h"

namespace sillet {

namespace {

constexpr u8 k1333ClassLow = 10;
constexpr u8 k1333ClassHigh = 12;
constexpr u8 kPortValue8 = 8;

void FillIdentification(HostDimm& dimm, const u8* spd) {
  dimm.ThermalOptions = spd[31];
  dimm.RegisterVendorId = static_cast<u16>((spd[66] << 8) | (spd[65] & 0x7F));
  dimm.RegisterRevision = spd[67];
  dimm.ModuleVendorId = static_cast<u16>((spd[118] << 8) | spd[117]);
  dimm.SerialNumber = (static_cast<u32>(spd[125]) << 24) | (static_cast<u32>(spd[124]) << 16) |
                      (static_cast<u32>(spd[123]) << 8) | spd[122];
}

}  // namespace

MrcStatus DetectFbdModules(Host& host) {
  TraceMessage(TRACE_MRC, "MRC - DetectFbdModules[START]\n");
  MemCheckpoint(host.Socket, host.Branch, kCheckpointDetectDimms, Tag('M', 'M', 'D', 't'));
  host.BranchEnable = 0;
  bool wrongModuleType = false;
  bool anySpd = false;
  u8 largestTck = 0;

  // A slot with SPD data counts as present until the scan reaches it: a
  // DIMM refused on SMI channel 0 disables its lockstep partner's slot
  // too, and must not take the partner's slot-0 DIMM, not scanned yet, for
  // missing and empty the partner's DDR channel with it.
  for (u32 c = 0; c < kSmiChannels; ++c)
    for (u32 d = 0; d < kDdrChannels; ++d) {
      HostDdrChannel& channel = host.Smi[c].Ddr[d];
      if (!channel.HasDimms) continue;
      for (u32 s = 0; s < kDimmSlots; ++s)
        if (!channel.Dimm[s].Failed) channel.Dimm[s].Present = host.Spd[c][d][s][2] != 0;
    }

  for (u8 c = 0; c < kSmiChannels; ++c) {
    for (u8 d = 0; d < kDdrChannels; ++d) {
      HostDdrChannel& channel = host.Smi[c].Ddr[d];
      if (!channel.HasDimms) continue;
      TraceMessage(TRACE_MRC, "MRC - FBD Ch[%d].DDR3 Bus[%d]: ", c, d);
      for (u8 s = 0; s < channel.NumSlots && s < kDimmSlots; ++s) {
        HostDimm& dimm = channel.Dimm[s];
        const u8* spd = host.Spd[c][d][s];
        dimm.Present = 0;
        if (spd[2] == 0) continue;
        anySpd = true;
        // Rejected with its lockstep partner on the other SMI channel.
        if (dimm.Failed) continue;
        FillIdentification(dimm, spd);
        const u8 tck = DimmTckMin(spd);
        TraceMessage(TRACE_MRC, "Dimm[%d, TCKmin = %d] ", s, tck);

        const DimmVerdict verdict = ClassifyDimm(spd);
        if (verdict == DimmVerdict::NotRegistered) {
          TraceMessage(TRACE_MRC, "MRC - WARNING: Platform does not support UDIMM and LRDIMM\n");
          LogWarning(host, kWarnNotRegistered, c, d, s);
          wrongModuleType = true;
          continue;
        }
        if (verdict == DimmVerdict::Unusable) {
          LogWarning(host, kWarnDimmNotUsable, c, d, s);
          const MrcStatus status = DisableDdrChannel(host, d, s, kFailDimmInvalid);
          if (status != MRC_SUCCESS) return status;
          continue;
        }
        channel.PortValue8 = kPortValue8;
        dimm.TckMin = tck;
        if (tck >= k1333ClassLow && tck <= k1333ClassHigh) host.Class1333 = 1;
        if (tck > largestTck) largestTck = tck;
        dimm.Present = 1;
        dimm.Failed = 0;
        channel.HasDimms = 1;
        host.BranchEnable = 1;
        host.DdrChannelsInUse[c] = static_cast<u8>(d + 1);
        channel.SlotsInUse = static_cast<u8>(s + 1);
      }
      if (channel.HasDimms) channel.MaxTckMin = largestTck;
      TraceMessage(TRACE_MRC, "\n");
    }
  }

  MrcStatus status = MRC_SUCCESS;
  if (wrongModuleType) {
    status = MRC_INVALID_DIMM;
  } else if (!host.BranchEnable) {
    status = anySpd ? MRC_AMB_NOT_COMPATIBLE : MRC_NO_MEMORY;
  } else {
    TraceMessage(TRACE_MRC, "MRC - FBD Mode = %s\n", "FBD2(1.2V)");
  }
  host.MinClockPeriod = largestTck;
  TraceMessage(TRACE_MRC, "MRC - DetectFbdModules[END]. STATUS = %08x\n", status);
  return status;
}

}  // namespace sillet
