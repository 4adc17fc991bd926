// The memory voltage regulators of the board (board register 10, bit 3 =
// 1.35 V): set from the voltage the frequency and voltage decision chose
// for the whole system, which every socket's copy of the settings holds.
#include "../frame/Print.h"
#include "../frame/TraceLevels.h"
#include "../mrc/mc/McInternal.h"
#include "PlatformHooks.h"
#include "VoltageRules.h"

namespace sillet {

namespace {

constexpr u8 kBoardMemoryVr = 10;
constexpr u8 kVrLowVoltage = 1u << 3;

}  // namespace

MrcStatus ConfigureMemoryVr(Host& host) {
  u8 vr = 0;
  ReadPlatformRegister(host.Socket, kBoardMemoryVr, &vr);
  vr = static_cast<u8>(vr & ~kVrLowVoltage);
  if (host.VoltageChoice == kVoltageChoice1v35) {
    TraceMessage(TRACE_BIOS, "BIOS - Configure memory VRs for low-voltage operation 1.35V");
    vr = static_cast<u8>(vr | kVrLowVoltage);
  }
  WritePlatformRegister(host.Socket, kBoardMemoryVr, vr);
  return MRC_SUCCESS;
}

}  // namespace sillet
