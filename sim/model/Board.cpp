// The devices of the server, in one place. To add a device: write its class
// (see devices/), then add it here; it claims its ports, memory ranges,
// buses or uncore registers in attach(). Order matters only where a device
// hooks registers of another (the counters hook their socket's uncore).
#include "Machine.h"
#include "devices/Bmc.h"
#include "devices/CheckpointPorts.h"
#include "devices/ErrorRegisters.h"
#include "devices/Chipset.h"
#include "devices/Cmos.h"
#include "devices/LegacyIoh.h"
#include "devices/ProcessorStart.h"
#include "devices/ProcessorSteps.h"
#include "devices/ResetControl.h"
#include "devices/SystemMemory.h"
#include "devices/Uart16550.h"
#include "devices/Uncore.h"
#include "devices/UncoreCounter.h"
#include "devices/VgaMemory.h"
#include "fabric/Fabric.h"
#include "fabric/LinkTraining.h"
#include "memory/DramDecoder.h"
#include "memory/MemorySystem.h"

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
  add_device<ResetControl>(platform_.full_reset_power_cycle, platform_.reset_ignored);
  // Before the legacy IOH and the chipset: a reset latches the speed strap
  // from their registers before they clear them.
  add_device<LinkTraining>(platform_.fabric ? *platform_.fabric : FabricDesc{});
  // Revision word of the hub (device 13 function 0 offset 8; bits 15-8 stay 0).
  LegacyIoh& legacy = add_device<LegacyIoh>();
  legacy.registers(0, 13, 0)->set_reset(0x08, platform_.ioh_revision);
  if (platform_.semaphore_held) legacy.hold_semaphore_forever(platform_.semaphore_held);
  Chipset& chipset = add_device<Chipset>(platform_.board_code);
  // Board id, option and processor presence (bit s clear = socket s
  // present) registers; the hub's frequency strap.
  u8 present = 0;
  for (const ProcessorDesc& p : platform_.sockets) present = static_cast<u8>(present | 1u << p.socket);
  chipset.set_power_on_register(0, platform_.board.id);
  chipset.set_power_on_register(1, platform_.board.id1);
  chipset.set_power_on_register(3, platform_.board.cpu_presence.value_or(static_cast<u8>(~present & 0x0F)));
  chipset.set_power_on_register(0x24, platform_.board.option);
  chipset.set_power_on_register(0x25, platform_.board.risers);
  chipset.set_power_on_register(0x2A, platform_.board.voltage_restriction);
  if (platform_.board.stolen_semaphore)
    legacy.steal_semaphore(platform_.board.stolen_semaphore, platform_.board.stolen_after);
  legacy.registers(0, 20, 1)->set_reset(0x98, platform_.board.no_frequency_limit ? 1u << 16 : 0);
  // After the uncores, the legacy IOH and the chipset: DIMMs, SPD EEPROMs,
  // the SMBus engines and the segment routing hook their registers.
  add_device<MemorySystem>(platform_.memory);
  // After the memory system: the BMC drives board register 8 with it.
  add_device<Bmc>(platform_.memory.bmc_owns_spd_bus, platform_.board.bmc_release);
  // Last: it hooks the uncores and answers for the legacy IOH.
  if (platform_.fabric) add_device<Fabric>(*platform_.fabric);
  // After the uncores: the DRAM decoders hook the memory controllers' TAD
  // access words. Physical memory stays flat until the store is enabled.
  add_device<DramDecoder>(platform_.memory, DramDecoder::kDefaultTolm);
  // After the fabric: which processors start on each pass.
  add_device<ProcessorStart>();
  // After the uncores, the legacy IOH and the fabric: it hooks their registers.
  add_device<ErrorRegisters>();
  // After the uncores: the processor steps' MSR window and sources.
  add_device<ProcessorSteps>(platform_);
}

}  // namespace sim
