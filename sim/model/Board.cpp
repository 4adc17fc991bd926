// The devices of the server, in one place. To add a device: write its class
// (see devices/), then add it here; it claims its ports, memory ranges,
// buses or uncore registers in attach(). Order matters only where a device
// hooks registers of another (the counters hook their socket's uncore).
#include "Machine.h"
#include "devices/CheckpointPorts.h"
#include "devices/Chipset.h"
#include "devices/Cmos.h"
#include "devices/LegacyIoh.h"
#include "devices/ResetControl.h"
#include "devices/SystemMemory.h"
#include "devices/Uart16550.h"
#include "devices/Uncore.h"
#include "devices/UncoreCounter.h"
#include "devices/VgaMemory.h"
#include "fabric/Fabric.h"

namespace sim {

void Machine::install_devices() {
  for (const ProcessorDesc& p : platform_.sockets) {
    add_device<Uncore>(p);
    add_device<UncoreCounter>(p.socket, p.counter_start, p.counter_stuck);
  }
  add_device<LocalCsrWindow>();
  add_device<SystemMemory>(platform_.memory_mb);
  add_device<VgaMemory>();
  add_device<Uart16550>(platform_.uart_stuck);
  add_device<CheckpointPorts>();
  add_device<Cmos>(platform_);
  add_device<ResetControl>(platform_.full_reset_power_cycle);
  add_device<LegacyIoh>();
  add_device<Chipset>();
  // Last: it hooks the uncores and answers for the legacy IOH.
  if (platform_.fabric) add_device<Fabric>(*platform_.fabric);
}

}  // namespace sim
