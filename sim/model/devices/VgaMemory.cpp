/*
 * 128 KiB of byte storage attached at 0xA0000-0xBFFFF and cleared only at power-on. Accessors read
 * the text page, the console cursor and attribute from it by address.
 */
#include "VgaMemory.h"

#include <algorithm>

#include "../Machine.h"

namespace sim {

void VgaMemory::attach(Machine& machine) { machine.attach_memory(kBase, kLast, *this); }

void VgaMemory::reset(ResetKind kind) {
  if (kind == ResetKind::PowerOn) std::fill(bytes_.begin(), bytes_.end(), 0);
}

bool VgaMemory::mem_read(Access&, u32 address, u8 size, u64& value) {
  // An access that runs past 0xBFFFF is refused.
  if (address + size - 1 > kLast) return false;
  value = 0;
  // Little-endian, as in system memory.
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes_[address - kBase + i];
  return true;
}

bool VgaMemory::mem_write(Access&, u32 address, u8 size, u64 value) {
  if (address + size - 1 > kLast) return false;
  for (int i = 0; i < size; ++i) bytes_[address - kBase + i] = static_cast<u8>(value >> (8 * i));
  return true;
}

char VgaMemory::char_at(int row, int column) const {
  // Two bytes per cell: row 1, column 2 is at 0xB8000 + 2 × 82 = 0xB80A4.
  return static_cast<char>(byte(kTextPage + 2 * (row * kColumns + column)));
}

u8 VgaMemory::attribute_at(int row, int column) const {
  return byte(kTextPage + 2 * (row * kColumns + column) + 1);
}

u32 VgaMemory::cursor() const {
  // The four bytes form a little-endian 32-bit offset.
  return byte(kCursor) | byte(kCursor + 1) << 8 | byte(kCursor + 2) << 16 | u32(byte(kCursor + 3)) << 24;
}

std::string VgaMemory::text() const {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    std::string line;
    for (int c = 0; c < kColumns; ++c) {
      const unsigned char ch = static_cast<unsigned char>(char_at(r, c));
      line += (ch < 0x20 || ch == 0x7F) ? ' ' : static_cast<char>(ch);
    }
    // On an all-blank line find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace sim
