// Progress and status ports: 0x80 (checkpoint byte), 0xE8 (four-character
// progress code) and 0xCA2 (platform status byte). Every write is logged
// with the writer and virtual time; a read returns the last value written.
#pragma once

#include "../Device.h"

namespace sim {

class CheckpointPorts : public Device, public PortDevice {
 public:
  const char* name() const override { return "checkpoint ports"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;
  bool io_read(Access& a, u16 port, u8 size, u32& value) override;
  bool io_write(Access& a, u16 port, u8 size, u32 value) override;

 private:
  Machine* machine_ = nullptr;
  u32 port80_ = 0, porte8_ = 0, portca2_ = 0;
};

}  // namespace sim
