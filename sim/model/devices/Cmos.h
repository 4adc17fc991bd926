// CMOS RAM and real-time clock: index/data ports 0x70/0x71 (standard bank,
// bit 7 of the index masks NMI) and 0x72/0x73 (extended bank). The clock
// registers 0x00-0x09 show a fixed start date plus virtual time, in BCD.
// The RAM is battery-backed: it keeps its contents across every reset.
#pragma once

#include <array>

#include "../Device.h"

namespace sim {

struct Platform;

class Cmos : public Device, public PortDevice {
 public:
  explicit Cmos(const Platform& platform);

  const char* name() const override { return "cmos"; }
  void attach(Machine& machine) override;
  bool io_read(Access& a, u16 port, u8 size, u32& value) override;
  bool io_write(Access& a, u16 port, u8 size, u32 value) override;

  u8 standard(u8 index) const { return standard_.at(index & 0x7F); }
  u8 extended(u8 index) const { return extended_.at(index & 0x7F); }

 private:
  u8 clock_register(u8 index, Nanos time) const;

  std::array<u8, 128> standard_{};
  std::array<u8, 128> extended_{};
  u8 index_ = 0, ext_index_ = 0;
};

}  // namespace sim
