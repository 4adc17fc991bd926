/*
 * Emulates the eight ports from 0x2F8. LCR bit 7 (DLAB) switches ports 0 and 1 to the divisor
 * latch. Every byte written to port 0 without DLAB is appended to the output, which only power-on
 * clears. Only 1-byte accesses are answered.
 */
#include "Uart16550.h"

#include "../Machine.h"

namespace sim {

void Uart16550::attach(Machine& machine) { machine.attach_ports(kBase, kBase + 7, *this); }

void Uart16550::reset(ResetKind kind) {
  ier_ = mcr_ = scratch_ = fcr_ = 0;
  // LCR 0x03 selects 8 data bits with DLAB clear; the divisor latch keeps its value over any
  // reset.
  lcr_ = 0x03;
  if (kind == ResetKind::PowerOn) output_.clear();
}

bool Uart16550::io_read(Access&, u16 port, u8 size, u32& value) {
  if (size != 1) return false;
  const bool dlab = lcr_ & 0x80;
  switch (port - kBase) {
    case 0: value = dlab ? dll_ : 0; break;  // nothing is ever received
    case 1: value = dlab ? dlm_ : ier_; break;
    // IIR bit 0 set means no interrupt; 0xC1 adds the FIFO-enabled bits when FCR bit 0 is set.
    case 2: value = (fcr_ & 1) ? 0xC1 : 0x01; break;  // no interrupt pending
    case 3: value = lcr_; break;
    case 4: value = mcr_; break;
    // LSR bits 5 and 6 (0x60) report the holding register and the transmitter empty.
    case 5: value = stuck_ ? 0x00 : 0x60; break;  // THR and transmitter empty
    case 6: value = 0xB0; break;                  // carrier, DSR, CTS
    default: value = scratch_; break;
  }
  return true;
}

bool Uart16550::io_write(Access&, u16 port, u8 size, u32 value) {
  if (size != 1) return false;
  const u8 v = static_cast<u8>(value);
  const bool dlab = lcr_ & 0x80;
  switch (port - kBase) {
    case 0:
      if (dlab)
        dll_ = v;
      else
        output_ += static_cast<char>(v);
      break;
    case 1: (dlab ? dlm_ : ier_) = v; break;
    case 2: fcr_ = v; break;
    case 3: lcr_ = v; break;
    case 4: mcr_ = v; break;
    case 5:
    case 6: break;  // read-only
    default: scratch_ = v; break;
  }
  return true;
}

}  // namespace sim
