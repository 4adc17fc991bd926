// The chipset and board ports behind the legacy IOH: the GPIO block
// (0x880-0x8BF), the platform register pair (index 0xE0, data 0xE4), the
// power-management timer (0x408, 24 bits at 3.579545 MHz of virtual time)
// and the VGA register ports 0x3C0-0x3DF.
//
// Platform registers: 0 reset information, 2 board code (bits 3-0), 7 a
// board option, 8 SPD bus owner (driven with the BMC, devices/Bmc.h), 10
// memory voltage regulators and 0x22 memory buffer reset lines
// (power-on values set by the memory model),
// 0x10 bit 1 "splash shown"; the others are storage. GPIO
// and platform registers survive a reset that keeps power; power-on clears
// them. Writes to the VGA sequencer and palette ports and to the GPIO
// level register 0x8B8 are logged.
//
// The registers the memory stage shares between sockets (3, 8, 10, 0x22,
// 0x24, 0x25, 0x2A) are reached only by a processor whose socket holds
// the index/data semaphore of the legacy IOH; a data-port access without
// it is a violation (the board id registers 0 and 1 are read without it).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <vector>

#include "../Device.h"
#include "../Platform.h"

namespace sim {

class Chipset : public Device, public PortDevice {
 public:
  static constexpr u16 kGpioFirst = 0x880;
  static constexpr u16 kGpioLast = 0x8BF;
  static constexpr u16 kPlatformIndex = 0xE0;
  static constexpr u16 kPlatformData = 0xE4;
  static constexpr u16 kPmTimer = 0x408;
  static constexpr u16 kVgaFirst = 0x3C0;
  static constexpr u16 kVgaLast = 0x3DF;
  static constexpr u8 kSplashRegister = 0x10;
  static constexpr u64 kPmTimerHz = 3579545;
  // Longest time jump while the timer is polled: below its 4.7 s wrap, and
  // short against the 100 ms waits the start-up path makes with it.
  static constexpr Nanos kPmTimerMaxJump = 20 * kMillisecond;

  struct PortWrite {
    int cpu;
    Nanos time;
    u16 port;
    u32 value;
  };

  explicit Chipset(u8 board_code = 0) : board_code_(board_code) {}
  const char* name() const override { return "chipset"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;
  bool io_read(Access& a, u16 port, u8 size, u32& value) override;
  bool io_write(Access& a, u16 port, u8 size, u32 value) override;

  void set_board_code(u8 code) { board_code_ = code; }
  // A platform register's value at power-on (others start at 0).
  void set_power_on_register(u8 index, u8 value);
  // Called after every write into the GPIO block, with the dword at the
  // written port's dword boundary before and after the write.
  using GpioWriteHook = std::function<void(Access& a, u16 dword_port, u32 before, u32 after)>;
  void on_gpio_write(GpioWriteHook hook) { gpio_hooks_.push_back(std::move(hook)); }
  // Called after every write to a platform register (index, value before and after).
  using PlatformWriteHook = std::function<void(Access& a, u8 index, u8 before, u8 after)>;
  void on_platform_write(PlatformWriteHook hook) { platform_hooks_.push_back(std::move(hook)); }
  u8 platform_register(u8 index) const;
  // The board logic's own change of a platform register (no hooks).
  void set_platform_register(u8 index, u8 value) { platform_[index] = value; }
  // Data-port accesses to a shared register without the index/data semaphore.
  size_t unguarded_accesses() const { return unguarded_; }
  u32 gpio(u16 port) const;  // dword at port (0x880-0x8BC)
  const std::vector<PortWrite>& vga_log() const { return vga_log_; }
  const std::vector<PortWrite>& gpio_log() const { return gpio_log_; }
  u8 vga_register(u16 port) const { return vga_.at(port - kVgaFirst); }

 private:
  void check_guard(Access& a, u8 index, bool write, u32 value);

  u8 board_code_;
  Machine* machine_ = nullptr;
  size_t unguarded_ = 0;
  std::array<u8, kGpioLast - kGpioFirst + 1> gpio_{};
  std::map<u8, u8> platform_;
  std::map<u8, u8> platform_power_on_;
  std::vector<GpioWriteHook> gpio_hooks_;
  std::vector<PlatformWriteHook> platform_hooks_;
  u16 platform_index_ = 0;
  std::array<u8, kVgaLast - kVgaFirst + 1> vga_{};
  std::vector<PortWrite> vga_log_;
  std::vector<PortWrite> gpio_log_;
};

}  // namespace sim
