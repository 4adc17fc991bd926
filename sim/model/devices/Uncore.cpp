/*
 * Holds a socket's uncore registers in one file and reaches them two ways. Configuration accesses
 * on bus 255 - socket use the offset built from device, function and register. LocalCsrWindow maps
 * 0xFEB20000 plus offset to the uncore of whichever socket the accessing processor belongs to.
 */
#include "Uncore.h"

#include "../Machine.h"

namespace sim {

Uncore::Uncore(const ProcessorDesc& desc) : socket_(desc.socket) {
  regs_.set_reset(0x060, static_cast<u32>(desc.socket));  // socket id, node mode 0
  // Applied after the default, so a 0x060 from the description replaces the socket id default.
  for (auto& [offset, value] : desc.uncore) regs_.set_reset(offset, value);
}

void Uncore::attach(Machine& machine) {
  machine.attach_bus(bus(), *this);
  machine.register_uncore(socket_, *this);
}

// Only the first 256 bytes of each function are implemented.
bool Uncore::cfg_read(Access& a, u8, u8 dev, u8 fn, u16 reg, u8 size, u32& value) {
  // Registers 0x100 and up return false, as no offset has room for them.
  if (reg >= 0x100) return false;
  // Device 1, function 2, register 0x60 gives offset 0x0A60.
  value = regs_.read(a, offset(dev, fn, static_cast<u8>(reg)), size);
  return true;
}

bool Uncore::cfg_write(Access& a, u8, u8 dev, u8 fn, u16 reg, u8 size, u32 value) {
  if (reg >= 0x100) return false;
  regs_.write(a, offset(dev, fn, static_cast<u8>(reg)), size, value);
  return true;
}

void LocalCsrWindow::attach(Machine& machine) {
  machine_ = &machine;
  machine.attach_memory(kBase, kBase + 0xFFFF, *this);
}

bool LocalCsrWindow::mem_read(Access& a, u32 address, u8 size, u64& value) {
  // The same address reaches a different uncore for each socket's processors; accesses wider than
  // 4 bytes are refused.
  Uncore* u = machine_->uncore(machine_->socket_of(a.cpu));
  if (!u || size > 4) return false;
  value = u->regs().read(a, address - kBase, size);
  return true;
}

bool LocalCsrWindow::mem_write(Access& a, u32 address, u8 size, u64 value) {
  Uncore* u = machine_->uncore(machine_->socket_of(a.cpu));
  if (!u || size > 4) return false;
  u->regs().write(a, address - kBase, size, static_cast<u32>(value));
  return true;
}

}  // namespace sim
