// The memory buffer as the far end of its SMI link: what SmiLinks asks of
// a MemoryBuffer, and nothing else.
#pragma once

#include "MemoryBuffer.h"
#include "SmiLink.h"

namespace sim {

class LinkBufferEnd : public LinkBuffer {
 public:
  explicit LinkBufferEnd(MemoryBuffer& buffer) : buffer_(buffer) {}
  bool in_reset() const override { return buffer_.in_reset(); }
  bool config_read(u8 port, u8 function, u16 reg, u32& value) override {
    return buffer_.config_read(port, function, reg, value);
  }
  bool config_write(u8 port, u8 function, u16 reg, u32 value, u8 byte_enables) override {
    return buffer_.config_write(port, function, reg, value, byte_enables);
  }
  u8 smi_frequency_byte() const override { return buffer_.smi_frequency_byte(); }
  void fast_reset_done(Nanos now) override { buffer_.link_fast_reset(now); }

 private:
  MemoryBuffer& buffer_;
};

}  // namespace sim
