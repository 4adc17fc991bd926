// The reset control register at port 0xCF9. A write with bit 2 set resets
// the platform: bit 3 clear (0x06) is a warm reset that keeps power; bit 3
// set (0x0E) is a power cycle or, as the description chooses, a warm
// reset. The write never returns to its writer: every processor starts
// again at the reset vector. Other bits are plain storage. Fault "reset
// ignored": the write is stored and returns, nothing is reset.
#pragma once

#include "../Device.h"

namespace sim {

class ResetControl : public Device, public PortDevice {
 public:
  static constexpr u16 kPort = 0xCF9;

  explicit ResetControl(bool full_reset_power_cycle, bool ignored = false)
      : full_power_cycle_(full_reset_power_cycle), ignored_(ignored) {}

  const char* name() const override { return "reset control"; }
  void attach(Machine& machine) override;
  void reset(ResetKind) override { value_ = 0; }
  bool io_read(Access& a, u16 port, u8 size, u32& value) override;
  bool io_write(Access& a, u16 port, u8 size, u32 value) override;

 private:
  bool full_power_cycle_;
  bool ignored_;
  Machine* machine_ = nullptr;
  u8 value_ = 0;
};

}  // namespace sim
