// Stage 22: the controller's final settings and the buffers' parity and
// power management.
#include "../../frame/Print.h"
#include "../McRegisters.h"
#include "../link/LinkRegisters.h"
#include "../map/MapRegisters.h"
#include "../link/SmiLink.h"
#include "HostTimings.h"
#include "Mc.h"
#include "McInternal.h"

namespace sillet {

namespace {

constexpr u8 kStepping5 = 5;

// Field 23:13 gets 64 x r / 100 (for example, r = 78 gives 49), and bit 24 is set. Without the
// tick, bits 12:0 are outside the mask and are left unchanged.
void RefreshTick(Host& host, u32 r, u32 fMc, bool withTick) {
  const u32 mask = FieldMask(23, 13) | Bit(24) | (withTick ? (FieldMask(12, 1) | Bit(0)) : 0);
  u32 value = FieldValue(23, 13, (64 * r / 100) & 0x7FF) | Bit(24);
  if (withTick) {
    // The tick count depends on the unit in bits 13:10 of the clock crossing register.
    const u32 unit = (ReadMc(host, MC_CLOCK_CROSSING_2C64) >> 10) & 0xF;
    value |= Bit(0) | FieldValue(12, 1, RefreshTickCount(fMc, unit));
  }
  ModifyMc(host, MC_REFRESH_TICK, mask, value);
}

MrcStatus FinalSteps(Host& host) {
  const bool wsm = host.CpuType == kCpuTypeWsmEx;
  const HostTimingInput in = HostTimingInputOf(host);

  // 1.
  if (wsm) {
    ModifyMc(host, MC_PREPARE_2874, Bit(5), 0);
    if (host.Options2 & kOpt2LinkRequest) {
      SmiLinkRequest(host, kSmiLinkFinal);
      ModifyR(host, 2, 0x6C, Bit(8), Bit(8));
    }
  }

  // 2. Throttle window from the link's timings.
  if ((host.Options & kOptThrottleTick) && host.CpuStepping > kStepping5) {
    // Bits 17:8 of link register 0x94 plus a fifth of bits 23:15 of 0x84, plus 46; for example,
    // 100 + 50 / 5 + 46 = 156, and WSM-EX adds 16.
    u32 v = ((ReadR(host, 2, 0x94) >> 8) & 0x3FF) + ((ReadR(host, 2, 0x84) >> 15) & 0x1FF) / 5 + 46;
    if (wsm) v += 16;
    ModifyMc(host, MC_CLOCK_CROSSING_2C64, FieldMask(27, 18) | Bit(9), FieldValue(27, 18, v) | Bit(9));
  }

  // 3.
  if (host.CpuStepping == kStepping5) {
    if (host.Options & kOptStepping5Fix) {
      ModifyU(host, 0, 4, 0xC0, Bit(24), Bit(24));
      ModifyMc(host, MC_LINK_CONTROL, Bit(3), Bit(3));
      RefreshTick(host, in.r, in.fMcMhz, false);
    } else {
      ModifyMc(host, MC_LINK_CONTROL, Bit(3), 0);
    }
  } else if (host.CpuStepping > kStepping5 && (host.Options & kOptRefreshTick)) {
    RefreshTick(host, in.r, in.fMcMhz, true);
  }

  // 4. Buffer parity, on DDR channel 0 (buffer-wide registers).
  for (u8 smi = 0; smi < kSmiChannels; ++smi) {
    // Each write runs only if the previous one succeeded, and the first failure returns at once,
    // skipping the remaining SMI channels and steps 5 to 7.
    MrcStatus status = ModifyAmbCfgInband(host, smi, 0, 0x40001090, Bit(0), Bit(0));
    if (status == MRC_SUCCESS) status = ModifyAmbCfgInband(host, smi, 0, 0x40001094, Bit(0), Bit(0));
    if (status == MRC_SUCCESS) status = ModifyAmbCfgInband(host, smi, 0, 0x2000108A, Bit(15), 0);
    if (status != MRC_SUCCESS) return status;
  }

  // 5.
  ModifyMc(host, MC_ERROR_2844, 0xF, 0xF);
  ModifyMc(host, MC_ERROR_2890, Bit(14), Bit(14));
  ModifyMc(host, MC_LINK_2CB8, FieldMask(31, 24), FieldValue(31, 24, host.SetupByte16));

  // 6. Write-to-read turnaround without x8 DIMMs.
  if (wsm && (host.Options & kOptW2rNarrow) && !X8OnSmiChannel0(host)) {
    const FinalTurnaround t = FinalTurnaroundFor(host.CpuStepping, host.RatioClass, host.DdrFrequency);
    if (t.set2AF8) ModifyMc(host, MC_CLOCK_CROSSING_2AF8, FieldMask(17, 16), FieldValue(17, 16, 1));
    if (t.add2864) {
      const u32 word = ReadMc(host, MC_DRAM_TIMING_8);
      // Read back first, so t.add2864 is added to the field's current value.
      ModifyMc(host, MC_DRAM_TIMING_8, FieldMask(13, 7), FieldValue(13, 7, ((word >> 7) & 0x7F) + t.add2864));
    }
  }

  // 7.
  if (host.Options & kOptPowerSaving) return MBPowerSaving(host);
  return MRC_SUCCESS;
}

}  // namespace

MrcStatus FinalHostSettings(Host& host) { return FinalSteps(host); }

}  // namespace sillet
