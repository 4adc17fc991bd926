// The I/O hubs of the platform by bus number. The hub on bus 0 comes first
// when it still has bus 0 as its own. The QuickPath stage hands out buses
// in 32-bus slots and gives each hub the first bus of its range, so every
// other hub sits on a multiple of 32 (with two hubs the second is on bus
// 128, with four on 64, 128 and 192): each such bus up to the system's
// last bus is asked for a hub whose own-bus register names it.
#include "../../frame/Print.h"
#include "../../frame/Registers.h"
#include "../MrcAssert.h"
#include "MapRegisters.h"
#include "ProgramSadTad.h"

namespace sillet {

namespace {

constexpr u32 kBusSlot = 32;

bool HubOnBus(u32 bus) {
  const u32 id = PciCfgRead32(IohCore(static_cast<u8>(bus), IOH_VENDOR_DEVICE));
  if ((id & 0xFFFF) != IOH_VENDOR_ID || (id >> 16) != IOH_DEVICE_ID) return false;
  const u16 own = PciCfgRead16(IohCore(static_cast<u8>(bus), IOH_OWN_BUS));
  return (own & IOH_OWN_BUS_ASSIGNED) && (own & 0xFF) == bus;
}

}  // namespace

void GetSystemIohSocketList(u8 list[4], u32* count) {
  u32 found = 0;
  if ((PciCfgRead16(IohCore(0, IOH_OWN_BUS)) & 0xFF) == 0) list[found++] = 0;
  const u32 lastBus = PciCfgRead8(IohCore(0, IOH_BUS_LIMIT));
  for (u32 bus = kBusSlot; bus <= lastBus && bus < 256 && found < MAX_MAP_IOHS; bus += kBusSlot)
    if (HubOnBus(bus)) list[found++] = static_cast<u8>(bus);
  if (found == 0) {
    TraceMessage(MAP_ERROR, "MRC - ERRORS: GetSystemIohSocketList can't find any IOH!\n");
    AssertOnError(MRC_FATAL_NO_IOH);
  }
  *count = found;
}

}  // namespace sillet
