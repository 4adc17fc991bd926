// Stage 9: per buffer, over SMBus, the SMI side settings for the chosen DDR
// frequency, the misc pad scan settings, the per DDR channel CAS settings
// and the logic-analyser interposer check.
#include "../../frame/Print.h"
#include "../../frame/Timer.h"
#include "../../platform/ElectricalHooks.h"
#include "../MemCheckpoint.h"
#include "../McRegisters.h"
#include "../spd/Spd.h"
#include "../timing/FrequencyTable.h"
#include "LaiDdrChannel.h"
#include "LinkRegisters.h"
#include "SmiLink.h"

namespace sillet {

namespace {

// Offset within a frequency table entry. The byte read is at FrequencyEntry * kFrequencyEntryBytes
// plus this offset.
constexpr u32 kEntrySmiFrequency = 5;  // the buffer's SMI frequency byte
constexpr u32 kOptionRefreshCas = 1u << 7;
constexpr u32 kOptionSmiClock3 = 1u << 11;

// A read-modify-write over SMBus with the controller's mask rule.
MrcStatus ModifyAmbSmb(Host& host, const HostDdrChannel& record, u32 address, u32 mask, u32 value) {
  // A failed read returns before anything is written.
  u32 old = 0;
  const MrcStatus status = ReadAmbSmb(host, record, address, &old);
  if (status != MRC_SUCCESS) return status;
  return WriteAmbSmb(host, record, address, ReplaceBits(old, mask, value));
}

// True for the 978 and 1067 settings. It selects the MB_7051/MB_70FC changes and the port 70D0
// value.
bool FastFrequency(const Host& host) { return host.DdrFrequency == kDdr3_978 || host.DdrFrequency == kDdr3_1067; }

// Returns from the enclosing function on the first failing step, so the buffer's remaining steps
// are skipped.
#define STEP(expr)                                  \
  do {                                              \
    const MrcStatus step_status = (expr);           \
    if (step_status != MRC_SUCCESS) return step_status; \
  } while (0)

// Steps 1-13, once per buffer on DDR channel record 0.
MrcStatus BufferWideSteps(Host& host, u8 smi) {
  // Buffer-wide registers are all reached through DDR channel record 0.
  const HostDdrChannel& r0 = host.Smi[smi].Ddr[0];
  const u8 smiByte = host.FrequencyTable[host.FrequencyEntry * kFrequencyEntryBytes + kEntrySmiFrequency];
  // The frequency byte is written plain and then with bit 7 set, with 300 us after each write.
  STEP(WriteAmbSmb(host, r0, MB_SMI_FREQUENCY, smiByte));
  MicroSecondDelay(&host, 300);
  STEP(WriteAmbSmb(host, r0, MB_SMI_FREQUENCY, smiByte | 0x80u));
  MicroSecondDelay(&host, 300);
  u32 v = 0;
  // Bit 1 of MB_70C4 is pulsed: written set, then written clear, with the other bits kept as read.
  STEP(ReadAmbSmb(host, r0, MB_70C4, &v));
  STEP(WriteAmbSmb(host, r0, MB_70C4, v | Bit(1)));
  STEP(WriteAmbSmb(host, r0, MB_70C4, v & ~Bit(1)));
  STEP(ModifyAmbSmb(host, r0, MB_70F8, 0x402, 0x402));
  u32 mask = 0, setting = 0;
  // The hook is called twice. This call's setting goes to MB_SMI_TAP and its mask is discarded.
  // The second call's mask, after being reset to 0, goes to MB_SMI_TAP_MASK.
  OemHookGetMbElecParm(host, smi, &mask, &setting);
  STEP(WriteAmbSmb(host, r0, MB_SMI_TAP, setting));
  STEP(ReadAmbSmb(host, r0, MB_SMI_TAP, &v));
  TraceMessage(kTraceLink, "BIOS - MB SMI TAP Setting = %x\n ", v);
  STEP(WriteAmbSmb(host, r0, MB_1056, (host.Options & kOptionSmiClock3) ? 3 : 2));
  STEP(WriteAmbSmb(host, r0, MB_7050, 2));
  MicroSecondDelay(&host, 4);
  STEP(ModifyAmbSmb(host, r0, MB_1068, 0xFFF, 0xFFF));
  STEP(ModifyAmbSmb(host, r0, MB_7048, FieldMask(22, 20), FieldValue(22, 20, 6)));
  STEP(WriteAmbSmb(host, r0, MB_CMD2DATA, 0x70));
  mask = 0;
  setting = 0;
  OemHookGetMbElecParm(host, smi, &mask, &setting);
  // On MbType 2, bit 15 is added unless the buffer revision is at least 0x41. The revision is read
  // from SMI channel 0's DDR channel 0 record for both SMI channels.
  if (host.MbType == 2 && !BufferRevisionAtLeast(host.Smi[0].Ddr[0], kAnyBuffer, 0x41)) mask |= 0x8000;
  STEP(WriteAmbSmb(host, r0, MB_SMI_TAP_MASK, mask));
  if (FastFrequency(host)) {
    STEP(ModifyAmbSmb(host, r0, MB_7051, 3, 0));
    STEP(ModifyAmbSmb(host, r0, MB_70FC, 0xFFF00040, 0xFFF00040));
  }
  // Enables 0x21 on MbType 2 and 1 otherwise, through a read-modify-write.
  const u32 enable = host.MbType == 2 ? 0x21 : 1;
  STEP(ModifyAmbSmb(host, r0, MB_70C0, enable, enable));
  return MRC_SUCCESS;
}

// Steps 14-19 on DDR channel record j.
MrcStatus DdrChannelSteps(Host& host, u8 smi, u8 j) {
  HostSmiChannel& channel = host.Smi[smi];
  const HostDdrChannel& record = channel.Ddr[j];
  // Port 70D0's low three bits become 7 at fast frequencies and 5 at DDR3-800 on MbType 2. In
  // every other case the register is only read, leaving it unchanged.
  if (FastFrequency(host)) {
    STEP(ModifyAmbSmb(host, record, MB_PORT_70D0, 7, 7));
  } else if (host.DdrFrequency == kDdr3_800 && host.MbType == 2) {
    STEP(ModifyAmbSmb(host, record, MB_PORT_70D0, 7, 5));
  } else {
    u32 unused = 0;
    STEP(ReadAmbSmb(host, record, MB_PORT_70D0, &unused));
  }
  const u32 nCL = host.Clocks.nCL;
  // nCL + 1 goes in the low nibble; option bit 7 adds nCL - 1 in the high nibble. For example, nCL
  // 7 gives 0x68. Only the low byte is written.
  u32 cas = nCL + 1;
  if (host.Options & kOptionRefreshCas) cas |= (nCL - 1) << 4;
  STEP(WriteAmbSmb(host, record, MB_PORT_CAS, cas & 0xFF));
  // Runs only on record 0, which comes first in the caller's loop, so the LAI decision is made
  // before record 1's steps use it. LaiDdrChannel is reset to kLaiNone on each pass.
  if (j == 0) {
    STEP(WriteAmbSmb(host, record, MB_1072, host.CpuType == kCpuTypeWsmEx ? 0x1F : 0x11));
    u32 status = 0;
    STEP(ReadAmbSmb(host, record, MB_LAI_STATUS, &status));
    channel.LaiStatus = static_cast<u8>(status);
    channel.LaiDdrChannel = kLaiNone;
    if (status & kLaiPresent) {
      const u8 lai = LaiDdrChannel(channel.LaiStatus, channel.Ddr[0].HasDimms, channel.Ddr[1].HasDimms);
      channel.LaiDdrChannel = lai;
      // A conflicting LAI placement ends the stage with MRC_LAI_EXPANDER_FAILURE.
      if (lai == kLaiConflict) {
        TraceMessage(kTraceLink, "MRC - LAI mode detected but both channels have DIMMs\n");
        return MRC_LAI_EXPANDER_FAILURE;
      }
      TraceMessage(kTraceLink, "MRC - LAI assumed on SMI channel%d DDR Channel%d %d\n", smi, lai, lai);
      STEP(ModifyAmbSmb(host, channel.Ddr[0], MB_50E4, FieldMask(4, 0), 7));
    }
  }
  // The clear targets the LAI's own record on every pass. The j = 1 pass rewrites port 70D0
  // earlier, and repeating the clear here leaves its low bits 0.
  if (channel.LaiDdrChannel == 1) STEP(ModifyAmbSmb(host, record, MB_PORT_70E8, 8, 8));
  if (channel.LaiDdrChannel == 0 || channel.LaiDdrChannel == 1)
    STEP(ModifyAmbSmb(host, channel.Ddr[channel.LaiDdrChannel], MB_PORT_70D0, 7, 0));
  return MRC_SUCCESS;
}

#undef STEP

}  // namespace

// Per SMI channel, the order is: SMBus segment, misc pad scan, buffer-wide steps, then each DDR
// channel. The first failure returns at once, so SMI channel 1 is untouched if channel 0 fails.
MrcStatus InitAmbPreFbdTraining(Host& host) {
  TraceMessage(kTraceLink, "MRC - InitAmbPreFbdTraining[START]\n");
  MemCheckpoint(host.Socket, host.Branch, kCheckpointBufferPreTraining, 0x4D41496E);
  for (u8 smi = 0; smi < kSmiChannels; ++smi) {
    MrcStatus status = SelectSmbusSegment(host, host.Branch, smi);
    if (status == MRC_SUCCESS) status = PadScanMisc(host, smi);
    if (status == MRC_SUCCESS) status = BufferWideSteps(host, smi);
    for (u8 j = 0; status == MRC_SUCCESS && j < kDdrChannels; ++j) status = DdrChannelSteps(host, smi, j);
    if (status != MRC_SUCCESS) return status;
  }
  TraceMessage(kTraceLink, "MRC - InitAmbPreFbdTraining[END]\n");
  return MRC_SUCCESS;
}

}  // namespace sillet
