// SPD bus hand-over between the firmware and the BMC through board
// register 8: bit 0 = the firmware owns the bus, bit 1 = the firmware
// requests it, bit 3 (read) = the BMC still wants it.
//
// Who owns the bus at power-on is the board's choice. The firmware reads
// SPDs from the start of the memory stage (the frequency and voltage
// decision, then every socket's DIMM discovery), long before the bus is
// taken back at the third rendezvous, so ClaimSpdBusAtStart takes it
// first when the BMC has it. ReleaseSpdBusAtEnd gives it back once the
// memory stage is done with the SPDs, so the BMC can watch the DIMMs'
// sensors again while the operating system runs.
#include "../frame/Print.h"
#include "../frame/Timer.h"
#include "../frame/TraceLevels.h"
#include "PlatformGpio.h"
#include "PlatformHooks.h"

namespace sillet {

namespace {

constexpr u8 kBoardSpdBus = 8;
constexpr u8 kSpdBusFirmwareOwns = 0;   // bit
constexpr u8 kSpdBusFirmwareWants = 1;  // bit
constexpr u8 kSpdBusBmcWants = 1u << 3;
constexpr u32 kBmcReleasePollUs = 1000;
constexpr u64 kBmcReleaseTimeoutUs = 2000000;

}  // namespace

u32 HandOffSpdBusToBmc(Host& host) {
  TraceMessage(TRACE_BIOS, "BIOS - Handing off SPD bus to BMC\n");
  SetPlatformGpioBit(host, kSpdBusOwnerSignal, kSpdBusFirmwareWants, 0);
  SetPlatformGpioBit(host, kSpdBusOwnerSignal, kSpdBusFirmwareOwns, 0);
  return 0;
}

u32 TakeSpdBusFromBmc(Host& host) {
  TraceMessage(TRACE_BIOS, "BIOS - BIOS taking ownership of SPD\n");
  SetPlatformGpioBit(host, kSpdBusOwnerSignal, kSpdBusFirmwareWants, 1);
  const u64 start = ReadUncoreClock(host.Socket);
  u8 reg = 0;
  ReadPlatformRegister(host.Socket, kBoardSpdBus, &reg);
  while (reg & kSpdBusBmcWants) {
    MicroSecondDelay(&host, kBmcReleasePollUs);
    if (ElapsedMicroseconds(&host, start) >= kBmcReleaseTimeoutUs) {
      TraceMessage(TRACE_BIOS, "BIOS - Timeout waiting for Osprel to stop requesting SPD interface.\n");
      break;
    }
    ReadPlatformRegister(host.Socket, kBoardSpdBus, &reg);
  }
  TraceMessage(TRACE_BIOS, "BIOS - Taking SPD away from Osprel.\n");
  SetPlatformGpioBit(host, kSpdBusOwnerSignal, kSpdBusFirmwareOwns, 1);
  return 0;
}

u32 ClaimSpdBusAtStart(Host& host) {
  u8 reg = 0;
  ReadPlatformRegister(host.Socket, kBoardSpdBus, &reg);
  if (reg & (1u << kSpdBusFirmwareOwns)) return 0;
  return TakeSpdBusFromBmc(host);
}

u32 ReleaseSpdBusAtEnd(Host& host) { return HandOffSpdBusToBmc(host); }

}  // namespace sillet
