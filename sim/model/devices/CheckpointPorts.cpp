/*
 * Stores the last value written to port 0x80, ports 0xE8-0xEB and port 0xCA2, and reports each
 * accepted write to the machine's port log. Accesses of another size, or accesses running past
 * 0xEB, return false and stay unhandled.
 */
#include "CheckpointPorts.h"

#include "../Machine.h"

namespace sim {

void CheckpointPorts::attach(Machine& machine) {
  machine_ = &machine;
  machine.attach_ports(0x80, 0x80, *this);
  machine.attach_ports(0xE8, 0xEB, *this);
  machine.attach_ports(0xCA2, 0xCA2, *this);
}

void CheckpointPorts::reset(ResetKind) { port80_ = porte8_ = portca2_ = 0; }

// Example: size 1 gives 0xFF and size 2 gives 0xFFFF; sizes of 4 and more return all bits, which
// avoids a shift by 32.
static u32 width_mask(u8 size) { return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }

bool CheckpointPorts::io_read(Access&, u16 port, u8 size, u32& value) {
  if (port == 0x80 && size == 1)
    value = port80_;
  else if (port == 0xCA2 && size == 1)
    value = portca2_;
  else if (port >= 0xE8 && port <= 0xEB && port - 0xE8 + size <= 4)
    value = (porte8_ >> (8 * (port - 0xE8))) & width_mask(size);
  else
    return false;
  return true;
}

bool CheckpointPorts::io_write(Access& a, u16 port, u8 size, u32 value) {
  if (port == 0x80 && size == 1) {
    port80_ = value & 0xFF;
  } else if (port == 0xCA2 && size == 1) {
    portca2_ = value & 0xFF;
  } else if (port >= 0xE8 && port <= 0xEB && port - 0xE8 + size <= 4) {
    const u32 shift = 8 * (port - 0xE8);
    // Example: a 2-byte write at 0xEA has a shift of 16 and replaces only bits 31-16 of porte8_.
    porte8_ = (porte8_ & ~(width_mask(size) << shift)) | ((value & width_mask(size)) << shift);
  } else {
    return false;
  }
  // The log gets the value masked to the access width.
  machine_->log_port(a, port, size, value & width_mask(size));
  return true;
}

}  // namespace sim
