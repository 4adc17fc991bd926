/*
 * Attaches the range below 0xA0000 and, if the top lies above 1 MiB, the range from 1 MiB to the
 * top. Bytes live in 4 KiB pages keyed by address >> 12. Pages are dropped only at power-on, so
 * memory survives a warm reset.
 */
#include "SystemMemory.h"

#include <algorithm>

#include "../Machine.h"

namespace sim {

SystemMemory::SystemMemory(u32 memory_mb)
    : top_(static_cast<u32>(std::min<u64>(u64(memory_mb) << 20, kMaxTop))) {}

void SystemMemory::attach(Machine& machine) {
  machine.attach_memory(0, kLowTop - 1, *this);
  if (top_ > kHighBase) machine.attach_memory(kHighBase, top_ - 1, *this);
}

void SystemMemory::reset(ResetKind kind) {
  if (kind == ResetKind::PowerOn) pages_.clear();
}

bool SystemMemory::contains(u32 address, u8 size) const {
  // Computed in 64 bits so the end cannot wrap; an access that straddles 0xA0000 or the top is
  // refused.
  const u64 last = u64(address) + size - 1;
  return last < kLowTop || (address >= kHighBase && last < top_);
}

u8 SystemMemory::peek(u32 address) const {
  auto it = pages_.find(address >> 12);
  // A read never allocates a page.
  return it == pages_.end() ? 0 : (*it->second)[address & 0xFFF];
}

void SystemMemory::poke(u32 address, u8 value) {
  auto& page = pages_[address >> 12];
  if (!page) page = std::make_unique<Page>(Page{});
  (*page)[address & 0xFFF] = value;
}

bool SystemMemory::mem_read(Access&, u32 address, u8 size, u64& value) {
  if (!contains(address, size)) return false;
  value = 0;
  // Little-endian: the byte at the highest address ends up in the top bits.
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | peek(address + i);
  return true;
}

bool SystemMemory::mem_write(Access&, u32 address, u8 size, u64 value) {
  if (!contains(address, size)) return false;
  for (int i = 0; i < size; ++i) poke(address + i, static_cast<u8>(value >> (8 * i)));
  return true;
}

}  // namespace sim
