// VGA memory 0xA0000-0xBFFFF as plain storage. The colour text page is at
// 0xB8000 (80 x 25 cells of character and attribute); the console keeps its
// cursor (0xB8FA0, 32-bit byte offset) and attribute (0xB8FA4) right
// behind the page.
#pragma once

#include <string>
#include <vector>

#include "../Device.h"

namespace sim {

class VgaMemory : public Device, public MemoryDevice {
 public:
  static constexpr u32 kBase = 0xA0000, kLast = 0xBFFFF;
  static constexpr u32 kTextPage = 0xB8000;
  static constexpr u32 kCursor = 0xB8FA0, kAttribute = 0xB8FA4;
  static constexpr int kColumns = 80, kRows = 25;

  const char* name() const override { return "vga memory"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;
  bool mem_read(Access& a, u32 address, u8 size, u64& value) override;
  bool mem_write(Access& a, u32 address, u8 size, u64 value) override;

  u8 byte(u32 address) const { return bytes_.at(address - kBase); }
  char char_at(int row, int column) const;
  u8 attribute_at(int row, int column) const;
  u32 cursor() const;
  u8 attribute() const { return byte(kAttribute); }
  // The screen as text: 25 lines, trailing blanks cut, NULs and control
  // characters shown as blanks.
  std::string text() const;

 private:
  std::vector<u8> bytes_ = std::vector<u8>(kLast - kBase + 1, 0);
};

}  // namespace sim
