#include "ElectricalHooks.h"

#include "../frame/Print.h"
#include "../mrc/McRegisters.h"

namespace sillet {

namespace {

constexpr u32 TRACE_BIOS = 1;
constexpr u8 kFrequency800 = 0, kFrequency978 = 1, kFrequency1067 = 2;
constexpr u32 kLanesPerDirection = 11;
constexpr u32 kLaneSelectEnable = 1u << 5;

// PCsiTec0Data by frequency and branch, the same on every socket: the low
// 16 bits equalise lanes 0 to 10, the high 16 bits lanes 11 to 21.
bool ProcessorTxSetting(u8 branch, u8 frequency, u32* value) {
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
  if (westmere) *value &= 0xFFFF;
  TraceMessage(TRACE_BIOS, "\tPCsiTec0Data= 0x%02x << 24 | 0x%02x << 16 | 0x%02x << 8 | 0x%02x << 0\n",
               (*value >> 24) & 0xFF, (*value >> 16) & 0xFF, (*value >> 8) & 0xFF, *value & 0xFF);
  *mask = Replace(*mask, FieldMask(21, 16), ProcessorMaskFor(host));
}

u32 OemHookOverRidePerLaneProcEQ(Host& host) {
  TraceMessage(TRACE_BIOS, "BIOS - OemHookOverRidePerLaneProcEQ()\n");
  const u32 unlock = ReadU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG);
  WriteU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG, unlock | Bit(0));
  u32 setting = 0;
  ProcessorTxSetting(host.Branch, host.DdrFrequency, &setting);
  u32 status = 0;
  for (u32 d = 0; d < 2; ++d) {
    for (u32 j = 0; j < kLanesPerDirection; ++j) {
      const u32 lane = d == 0 ? j : j + kLanesPerDirection;
      ModifyR(host, 1, R1_LANE_SELECT, FieldMask(5, 0), kLaneSelectEnable | lane);
      WriteR(host, 2, R2_PROC_TX_VALUE, d == 0 ? (setting & 0xFFFF) : (setting >> 16));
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
