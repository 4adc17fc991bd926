/*
 * Chooses and programs the transmitter equalisation of an SMI branch, on both the processor side
 * and the buffer side. The processor setting is one 32-bit word per frequency and branch, with the
 * low half for lanes 0 to 10 and the high half for lanes 11 to 21. It is either returned with a
 * mask or written lane by lane. The buffer setting is looked up by buffer type, frequency class
 * and SMI channel. OemOverrideSmiEq replaces both sides with setup override codes.
 */
#include "ElectricalHooks.h"

#include "../frame/Print.h"
#include "../mrc/McRegisters.h"
#include "../mrc/spd/Spd.h"

namespace sillet {

namespace {

constexpr u8 kFrequency800 = 0, kFrequency978 = 1, kFrequency1067 = 2;
constexpr u32 kLanesPerDirection = 11;
constexpr u32 kLaneSelectEnable = 1u << 5;

// PCsiTec0Data by frequency and branch, the same on every socket: the low
// 16 bits equalise lanes 0 to 10, the high 16 bits lanes 11 to 21.
bool ProcessorTxSetting(u8 branch, u8 frequency, u32* value) {
  // DDR3-1067 and DDR3-978 share a setting that differs by branch; any other frequency code leaves
  // *value untouched and returns false.
  switch (frequency) {
    case kFrequency1067:
    case kFrequency978:
      *value = branch ? 0x4F30502F : 0x4E31502F;
      return true;
    case kFrequency800:
      *value = 0x4B344D32;
      return true;
    default:
      return false;
  }
}

u32 ProcessorMaskFor(const Host& host) {
  // The processor-type field in bits 21:16 is 0x2E on NHM-EX and 0x05 on any other type.
  return FieldValue(21, 16, host.CpuType == kCpuTypeNhmEx ? 0x2E : 0x05);
}

}  // namespace

void OemHookGetProcElecParm(Host& host, u32* value, u32* mask) {
  TraceMessage(TRACE_BIOS, "BIOS - OemHookGetProcElecParm() - SMI Branch=%d ", host.Branch);
  const bool westmere = host.CpuType == kCpuTypeWsmEx;
  *mask = westmere ? 0x13000000 : 0x1F000000;
  if (ProcessorTxSetting(host.Branch, host.DdrFrequency, value)) {
    TraceMessage(TRACE_BIOS, host.DdrFrequency == kFrequency1067  ? "DDR3 1067MHz\n"
                             : host.DdrFrequency == kFrequency978 ? "DDR3 978MHz\n"
                                                                  : "DDR3 800MHz\n");
  }
  // On Westmere-EX only the low 16 bits are kept, so at DDR3-800 the value 0x4B344D32 becomes
  // 0x4D32, and the mask is 0x13000000 rather than 0x1F000000.
  if (westmere) *value &= 0xFFFF;
  TraceMessage(TRACE_BIOS, "\tPCsiTec0Data= 0x%02x << 24 | 0x%02x << 16 | 0x%02x << 8 | 0x%02x << 0\n",
               (*value >> 24) & 0xFF, (*value >> 16) & 0xFF, (*value >> 8) & 0xFF, *value & 0xFF);
  *mask = ReplaceBits(*mask, FieldMask(21, 16), ProcessorMaskFor(host));
}

u32 OemHookOverRidePerLaneProcEQ(Host& host) {
  TraceMessage(TRACE_BIOS, "BIOS - OemHookOverRidePerLaneProcEQ()\n");
  const u32 unlock = ReadU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG);
  // Bit 0 of the unlock register is set for the lane writes; the value read here is restored only
  // after the lane select has been reset.
  WriteU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG, unlock | Bit(0));
  u32 setting = 0;
  ProcessorTxSetting(host.Branch, host.DdrFrequency, &setting);
  u32 status = 0;
  for (u32 d = 0; d < 2; ++d) {
    for (u32 j = 0; j < kLanesPerDirection; ++j) {
      // Pass 0 drives lanes 0 to 10 with the low half of the setting and pass 1 drives lanes 11 to
      // 21 with the high half, so at DDR3-800 lane 11 gets 0x4B34.
      const u32 lane = d == 0 ? j : j + kLanesPerDirection;
      ModifyR(host, 1, R1_LANE_SELECT, FieldMask(5, 0), kLaneSelectEnable | lane);
      WriteR(host, 2, R2_PROC_TX_VALUE, d == 0 ? (setting & 0xFFFF) : (setting >> 16));
      // Only this write's status is kept, so the return value reflects the last lane written.
      status = CsrWrite32(host.Socket, 0, 0, BranchConfigOffset(host.Branch, 2, R2_PROC_TX_MASK),
                          0x13000000 | ProcessorMaskFor(host));
      TraceMessage(TRACE_BIOS, "\tCh %d Lane %d ", d, j);
    }
  }
  ModifyR(host, 1, R1_LANE_SELECT, FieldMask(5, 0), FieldMask(5, 0));
  WriteU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG, unlock);
  return status;
}

}  // namespace sillet

namespace sillet {

namespace {

// The buffer transmitter setting by buffer type (MB1, MB2), frequency class
// (DDR3-1067 and 978, DDR3-800) and SMI channel.
constexpr u32 kMbTxSetting[2][2][2] = {
    {{0x300027B0, 0x30002633}, {0x30002633, 0x300024B6}},
    {{0x12, 0x10}, {0x11, 0x0F}},
};

}  // namespace

void OemHookGetMbElecParm(Host& host, u8 channel, u32* mask, u32* value) {
  TraceMessage(TRACE_BIOS, "BIOS - OemHookGetMbElecParm() - SMI Branch=%d Ch=%d ", host.Branch, channel);
  TraceMessage(TRACE_BIOS, host.MbType == 1 ? "MB1 " : "MB2 ");
  const u32 type = host.MbType == 1 ? 0 : 1;
  switch (host.DdrFrequency) {
    case kFrequency1067:
    case kFrequency978:
    case kFrequency800:
      TraceMessage(TRACE_BIOS, host.DdrFrequency == kFrequency1067  ? "DDR3 1067MHz "
                               : host.DdrFrequency == kFrequency978 ? "DDR3 978MHz "
                                                                    : "DDR3 800MHz ");
      *value = kMbTxSetting[type][host.DdrFrequency == kFrequency800 ? 1 : 0][channel & 1];
      *mask = 0x1FF;
      break;
    default:
      *mask = 0x81FF;
      break;
  }
  TraceMessage(TRACE_BIOS, "FbdNbCfg1 = 0x%01x << 28 | 0x%02x << 7 | 0x%02x << 0\n", (*value >> 28) & 0xF,
               (*value >> 7) & 0x7F, *value & 0x7F);
}

u32 OemOverrideSmiEq(Host& host) {
  TraceMessage(TRACE_BIOS, "BIOS - OemOverrideSmiEq [START]\n");
  for (u8 i = 0; i < kSmiChannels; ++i) {
    u32 value = 0, mask = 0x8000, buffer = 0, processor = 0;
    const u8 k = host.BufferEqOverride[i];
    // A code whose table entry has no buffer value (0xFFFFFFFF) counts as no override, leaving
    // value 0 and mask 0x8000.
    if (k != 0 && SmiEqCode(k, &buffer, &processor) && buffer != 0xFFFFFFFF) {
      value = buffer;
      mask = 0x1FF;
    }
    u32 status = WriteAmbSmb(host, host.Smi[i].Ddr[0], 0x4000104C, value);
    if (status == 0) status = WriteAmbSmb(host, host.Smi[i].Ddr[0], 0x20001046, mask);
    // The first failed SMBus write ends the function, so later channels and the processor
    // registers are left unwritten.
    if (status != 0) return status;
  }
  u32 value = 0, mask = 0, buffer = 0, processor = 0;
  if (host.ProcessorEqOverride[0] != 0 && SmiEqCode(host.ProcessorEqOverride[0], &buffer, &processor)) {
    value = processor;
    mask = 0x1F000000;
  }
  if (host.ProcessorEqOverride[1] != 0 && SmiEqCode(host.ProcessorEqOverride[1], &buffer, &processor)) {
    mask = 0x1F000000;
    // The second code goes to the high half (lanes 11 to 21); given alone, it yields processor <<
    // 16 with a low half of 0.
    value |= processor << 16;
  }
  WriteR(host, 2, R2_PROC_TX_VALUE, value);
  WriteR(host, 2, R2_PROC_TX_MASK, mask);
  return 0;
}

}  // namespace sillet
