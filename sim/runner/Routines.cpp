#include "Routines.h"

#include <memory>
#include <stdexcept>

#include "boot/HostFirmware.h"

#include "frame/Access.h"
#include "frame/Console.h"
#include "frame/Print.h"
#include "frame/Registers.h"
#include "frame/Timer.h"

namespace sim {

namespace {

// The console routine: every socket turns on its MMCFG window; the lowest
// socket leads, the others report ready in their debug mask and halt. The
// leader waits for them, records the sockets, lists them on the serial port
// and the screen, and waits 50 s on the uncore counter.
void console_routine(u32 presence, sillet::u16 lead) {
  using namespace sillet;
  LocalCsrWrite32(MMCFG_BASE_REGISTER, LocalCsrRead32(MMCFG_BASE_REGISTER) | 0x8);
  const u8 me = GetLocalSocketId();
  if (me != lead) {
    LocalCsrWrite32(DebugMaskRegister, LocalCsrRead32(DebugMaskRegister) | 1);
    HaltForever();
  }

  IoWrite8(0x80, 0x01);
  ConsoleClear();
  PrintConsoleMessage("Console routine on socket %d\n", me);
  for (u16 s = 0; s < MAX_CPU_SOCKETS; ++s) {
    if (s == lead || !(presence & (1u << s))) continue;
    while (!(CsrRead32(s, 0, 0, DebugMaskRegister) & 1)) QpiStallMicroseconds(100);
  }
  IoWrite8(0x80, 0x02);
  CsrWrite32(lead, 0, 0, SocketInfoRegister, presence | u32(lead) << 16);

  u16 list[MAX_CPU_SOCKETS] = {};
  u32 count = 0;
  GetSystemCpuSocketList(list, &count);
  PrintSerialMessage(0, "Sockets found: %d\n", count);
  for (u32 i = 0; i < count; ++i) {
    PrintSerialMessage(0, "  socket %d, uncore bus 0x%02X\n", list[i], 255 - list[i]);
    PrintConsoleMessage("  socket %d ready\n", list[i]);
  }
  IoWrite32(0xE8, 0x44656D6F);  // "Demo"

  TraceMessage(0x100, "MRC - waiting %d s on the uncore counter\n", 50);
  const u64 start = ReadUncoreClock(lead);
  MicroSecondDelay(nullptr, 50u * 1000 * 1000);
  const u32 ms = static_cast<u32>(ElapsedMicroseconds(nullptr, start) / 1000);
  PrintSerialMessage(0, "Waited %,u ms\n", ms);
  PrintConsoleMessage("Waited %,u ms of virtual time.\n", ms);
  IoWrite8(0x80, 0x03);
}

}  // namespace

Routine make_routine(const std::string& name, const Machine& machine) { return start_routine(name, machine).routine; }

StartedRoutine start_routine(const std::string& name, const Machine& machine) {
  if (name == "console") {
    u32 presence = 0;
    for (auto& p : machine.platform().sockets) presence |= 1u << p.socket;
    const auto lead = static_cast<sillet::u16>(machine.socket_of(0));
    return {[presence, lead](int) { console_routine(presence, lead); }, nullptr};
  }
  if (name == "boot") {
    auto record = std::make_shared<boot::BootRecord>();
    auto entry = boot::HostFirmwareEntry(*record);
    return {[record, entry](int cpu) { entry(cpu); }, record};
  }
  if (name == "startup") return {boot::StartupOnlyEntry(), nullptr};
  throw std::invalid_argument("unknown routine \"" + name + "\"");
}

std::vector<std::string> routine_names() { return {"console", "boot", "startup"}; }

}  // namespace sim
