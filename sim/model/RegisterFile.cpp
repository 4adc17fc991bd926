/*
 * Models a block of 32-bit registers stored as bytes. Hooks and reset values are keyed by the
 * dword offset (offset & ~3), so one registered at 0x42 applies to 0x40. Processor reads and
 * writes go through that dword's hook; peek and poke bypass hooks.
 */
#include "RegisterFile.h"

#include <cstring>

namespace sim {

RegisterFile::RegisterFile(u32 size_bytes) : bytes_(size_bytes, 0) {}

void RegisterFile::on_read(u32 offset, ReadHook hook) { read_hooks_[offset & ~3u] = std::move(hook); }

void RegisterFile::on_write(u32 offset, WriteHook hook) {
  write_hooks_[offset & ~3u] = std::move(hook);
}

// Also stores the value at once, so the register holds it before any reset.
void RegisterFile::set_reset(u32 offset, u32 value, Persist persist) {
  resets_[offset & ~3u] = {value, persist};
  poke(offset, value);
}

u32 RegisterFile::peek(u32 offset) const {
  u32 v = 0;
  std::memcpy(&v, &bytes_.at(offset & ~3u), 4);
  return v;
}

void RegisterFile::poke(u32 offset, u32 value) {
  std::memcpy(&bytes_.at(offset & ~3u), &value, 4);
}

// Size 4 is special-cased because shifting 1u by 32 is undefined. Size 2 gives 0xFFFF.
static u32 lane_mask(u8 size) { return size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1); }

// The hook sees and may change the whole dword before the lane is extracted. For offset 0x46, size
// 1, the result is bits 23:16 of dword 0x44.
u32 RegisterFile::read(Access& a, u32 offset, u8 size) {
  const u32 dword = offset & ~3u;
  const u32 shift = 8 * (offset & 3);
  u32 v = peek(dword);
  if (auto it = read_hooks_.find(dword); it != read_hooks_.end()) v = it->second(a, v);
  return (v >> shift) & lane_mask(size);
}

void RegisterFile::write(Access& a, u32 offset, u8 size, u32 value) {
  const u32 dword = offset & ~3u;
  const u32 shift = 8 * (offset & 3);
  const u32 mask = lane_mask(size) << shift;
  const u32 old = peek(dword);
  // Writing 0xAB at offset 0x45, size 1, over old 0x11223344 merges to 0x1122AB44. A hook then
  // decides what is stored.
  u32 merged = (old & ~mask) | ((value << shift) & mask);
  if (auto it = write_hooks_.find(dword); it != write_hooks_.end())
    merged = it->second(a, old, merged);
  poke(dword, merged);
}

// Power-on zeroes all storage and reloads every reset value. A warm reset leaves storage as is and
// reloads only EveryReset registers.
void RegisterFile::reset(ResetKind kind) {
  if (kind == ResetKind::PowerOn) std::fill(bytes_.begin(), bytes_.end(), 0);
  for (auto& [offset, r] : resets_)
    if (kind == ResetKind::PowerOn || r.persist == Persist::EveryReset) poke(offset, r.value);
}

}  // namespace sim
