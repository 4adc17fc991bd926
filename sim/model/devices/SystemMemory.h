// System memory below 640 KiB and from 1 MiB up to the platform's memory
// size: sparse 4 KiB pages allocated on first write; untouched memory
// reads as zero.
#pragma once

#include <array>
#include <memory>
#include <unordered_map>

#include "../Device.h"

namespace sim {

class SystemMemory : public Device, public MemoryDevice {
 public:
  static constexpr u32 kLowTop = 0xA0000, kHighBase = 0x100000;
  static constexpr u32 kMaxTop = 0xC0000000;  // MMIO lies above

  explicit SystemMemory(u32 memory_mb);

  const char* name() const override { return "system memory"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;
  bool mem_read(Access& a, u32 address, u8 size, u64& value) override;
  bool mem_write(Access& a, u32 address, u8 size, u64 value) override;

  u8 peek(u32 address) const;
  void poke(u32 address, u8 value);
  u32 top() const { return top_; }

 private:
  bool contains(u32 address, u8 size) const;
  using Page = std::array<u8, 4096>;
  u32 top_;
  std::unordered_map<u32, std::unique_ptr<Page>> pages_;
};

}  // namespace sim
