// SPD bus hand-over between the firmware and the BMC. Only the trace lines
// are in place: the ownership bits of board register 8 are driven through
// the platform GPIO services, which come with the SMBus layer.
#include "../frame/Print.h"
#include "PlatformHooks.h"

namespace sillet {

u32 HandOffSpdBusToBmc(Host&) {
  TraceMessage(1, "BIOS - Handing off SPD bus to BMC\n");
  return 0;
}

u32 TakeSpdBusFromBmc(Host&) {
  TraceMessage(1, "BIOS - BIOS taking ownership of SPD\n");
  return 0;
}

}  // namespace sillet
