/*
 * Port 0xCF9 as one byte: only 1-byte accesses are answered, and a write stores its value without
 * bit 2, then asks the machine for a reset unless the device ignores resets.
 */
#include "ResetControl.h"

#include "../Machine.h"

namespace sim {

void ResetControl::attach(Machine& machine) {
  machine_ = &machine;
  machine.attach_ports(kPort, kPort, *this);
}

bool ResetControl::io_read(Access&, u16, u8 size, u32& value) {
  if (size != 1) return false;
  value = value_;
  return true;
}

bool ResetControl::io_write(Access& a, u16, u8 size, u32 value) {
  if (size != 1) return false;
  value_ = static_cast<u8>(value) & ~0x04;  // the reset bit does not stay set
  if ((value & 0x04) && !ignored_) {
    const bool full = value & 0x08;
    // Bit 3 means a power cycle only when the description asks for one; otherwise 0x0E is a warm
    // reset like 0x06.
    machine_->request_reset(a, full && full_power_cycle_ ? ResetKind::PowerOn : ResetKind::Warm, value & 0xFF);
  }
  return true;
}

}  // namespace sim
