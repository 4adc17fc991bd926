// 16550-compatible UART at 0x2F8: captures every transmitted byte. The line
// status register reports the transmitter empty (bit 5) at all times,
// unless the "uart_stuck" fault holds it clear.
#pragma once

#include <string>

#include "../Device.h"

namespace sim {

class Uart16550 : public Device, public PortDevice {
 public:
  static constexpr u16 kBase = 0x2F8;

  explicit Uart16550(bool stuck) : stuck_(stuck) {}

  const char* name() const override { return "uart"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;
  bool io_read(Access& a, u16 port, u8 size, u32& value) override;
  bool io_write(Access& a, u16 port, u8 size, u32 value) override;

  const std::string& output() const { return output_; }

 private:
  bool stuck_;
  u8 ier_ = 0, lcr_ = 0, mcr_ = 0, scratch_ = 0, dll_ = 0, dlm_ = 0, fcr_ = 0;
  std::string output_;
};

}  // namespace sim
