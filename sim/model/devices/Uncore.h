// One socket's uncore configuration space: 64 KiB of registers named by
// the 16-bit offset (bits 15-11 device, 10-8 function, 7-0 register),
// answering on configuration bus 255 - socket. Registers without modelled
// behaviour are plain storage with their reset values; devices with
// behaviour hook single registers through regs().
#pragma once

#include "../Device.h"
#include "../RegisterFile.h"

namespace sim {

struct ProcessorDesc;

class Uncore : public Device, public ConfigDevice {
 public:
  explicit Uncore(const ProcessorDesc& desc);

  const char* name() const override { return "uncore"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override { regs_.reset(kind); }

  bool cfg_read(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32& value) override;
  bool cfg_write(Access& a, u8 bus, u8 dev, u8 fn, u16 reg, u8 size, u32 value) override;

  int socket() const { return socket_; }
  u8 bus() const { return static_cast<u8>(255 - socket_); }
  RegisterFile& regs() { return regs_; }
  const RegisterFile& regs() const { return regs_; }

  // Offset encoding of the uncore registers.
  static constexpr u16 offset(u8 dev, u8 fn, u8 reg) { return u16(dev << 11 | fn << 8 | reg); }

 private:
  int socket_;
  RegisterFile regs_{0x10000};
};

// The executing socket's own uncore at 0xFEB20000 + offset; needs no MMCFG.
class LocalCsrWindow : public Device, public MemoryDevice {
 public:
  static constexpr u32 kBase = 0xFEB20000;

  const char* name() const override { return "local uncore window"; }
  void attach(Machine& machine) override;
  bool mem_read(Access& a, u32 address, u8 size, u64& value) override;
  bool mem_write(Access& a, u32 address, u8 size, u64 value) override;

 private:
  Machine* machine_ = nullptr;
};

}  // namespace sim
