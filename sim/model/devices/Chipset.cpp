/*
 * Decodes the chipset's I/O ports: GPIO bytes, the platform index/data pair, the PM timer and the
 * VGA registers. Platform registers live in a map, and register 2 is always answered from the
 * board code. A data-port write runs check_guard, stores the byte and then calls the platform
 * hooks, while set_platform_register skips the hooks. A GPIO write calls its hooks with the
 * enclosing dword before and after the write. A power-on reset restores the power-on register
 * values; other resets change nothing.
 */
#include "Chipset.h"

#include <cstdio>

#include "../Machine.h"
#include "LegacyIoh.h"

namespace sim {

namespace {

constexpr u8 kBoardCodeRegister = 2;
constexpr u16 kGpioLevel2 = 0x8B8;
constexpr u16 kSequencerIndex = 0x3C4;
constexpr u16 kSequencerData = 0x3C5;
constexpr u16 kDacReadIndex = 0x3C7;
constexpr u16 kDacData = 0x3C9;
constexpr u16 kInputStatus = 0x3DA;

bool shared_by_sockets(u8 index) {
  switch (index) {
    case 3: case 8: case 10: case 0x22: case 0x24: case 0x25: case 0x2A: return true;
    default: return false;
  }
}

}  // namespace

void Chipset::check_guard(Access& a, u8 index, bool write, u32 value) {
  // Only processor accesses (cpu >= 0) to shared indexes are checked; the check is also skipped
  // when there is no LegacyIoh.
  if (a.cpu < 0 || !machine_ || !shared_by_sockets(index)) return;
  const LegacyIoh* ioh = machine_->find_device<LegacyIoh>();
  const int socket = machine_->socket_of(a.cpu);
  // The semaphore must hold exactly this socket's token.
  if (!ioh || ioh->semaphore_owner(LegacyIoh::kIndexDataSemaphore) == LegacyIoh::semaphore_token(socket)) return;
  ++unguarded_;
  char what[112];
  std::snprintf(what, sizeof what, "board register 0x%02X %s without the index/data semaphore", index,
                write ? "written" : "read");
  // The violation is reported at data port 0xE4 with size 1, whatever size the access had.
  machine_->violation(a, Space::Io, write, kPlatformData, 1, value, what);
}

void Chipset::attach(Machine& machine) {
  machine_ = &machine;
  machine.attach_ports(kVgaFirst, kVgaLast, *this);
  machine.attach_ports(kPlatformIndex, kPlatformData + 3, *this);
  machine.attach_ports(kPmTimer, kPmTimer + 3, *this);
  machine.attach_ports(kGpioFirst, kGpioLast, *this);
}

void Chipset::reset(ResetKind kind) {
  if (kind != ResetKind::PowerOn) return;
  gpio_.fill(0);
  platform_ = platform_power_on_;
  platform_index_ = 0;
  vga_.fill(0);
}

void Chipset::set_power_on_register(u8 index, u8 value) {
  platform_power_on_[index] = value;
  platform_[index] = value;
}

u8 Chipset::platform_register(u8 index) const {
  // Register 2 can only be read: the data-port write below skips it.
  if (index == kBoardCodeRegister) return board_code_ & 0xF;
  auto it = platform_.find(index);
  return it == platform_.end() ? 0 : it->second;
}

u32 Chipset::gpio(u16 port) const {
  u32 v = 0;
  // Uses at(), so a port beyond 0x8BC throws instead of reading past the array.
  for (int i = 0; i < 4; ++i) v |= u32(gpio_.at(port - kGpioFirst + i)) << (8 * i);
  return v;
}

bool Chipset::io_read(Access& a, u16 port, u8 size, u32& value) {
  if (port >= kGpioFirst && port <= kGpioLast) {
    // Accesses that run past 0x8BF are refused.
    if (port + size - 1 > kGpioLast) return false;
    value = 0;
    for (int i = 0; i < size; ++i) value |= u32(gpio_[port - kGpioFirst + i]) << (8 * i);
    return true;
  }
  if (port >= kPmTimer && port <= kPmTimer + 3) {
    // Only a full dword read at 0x408 is handled.
    if (port != kPmTimer || size != 4) return false;
    a.time_dependent = true;
    a.max_jump = kPmTimerMaxJump;
    // The 128-bit product keeps time * Hz from overflowing. Example: at 1 s the count is 3579545 =
    // 0x369E99, and the 24-bit counter wraps after about 4.69 s.
    value = static_cast<u32>((static_cast<unsigned __int128>(a.time) * kPmTimerHz / kSecond) & 0xFFFFFF);
    return true;
  }
  if (port >= kVgaFirst && port <= kVgaLast) {
    if (size != 1) return false;
    // The input status register always reads 0.
    value = port == kInputStatus ? 0 : vga_[port - kVgaFirst];
    return true;
  }
  if (port == kPlatformIndex && size <= 2) {
    value = platform_index_;
    return true;
  }
  if (port == kPlatformData && size <= 2) {
    // Only the low byte of the index selects a register, even after a 16-bit index write.
    value = platform_register(static_cast<u8>(platform_index_));
    check_guard(a, static_cast<u8>(platform_index_), false, 0);
    return true;
  }
  return false;
}

bool Chipset::io_write(Access& a, u16 port, u8 size, u32 value) {
  if (port >= kGpioFirst && port <= kGpioLast) {
    if (port + size - 1 > kGpioLast) return false;
    // Example: a byte write at 0x8BA gives the dword 0x8B8 for the hooks.
    const u16 dword = static_cast<u16>(port & ~3);
    const u32 before = gpio(dword);
    for (int i = 0; i < size; ++i) gpio_[port - kGpioFirst + i] = static_cast<u8>(value >> (8 * i));
    // Only writes that start exactly at 0x8B8 are logged; a byte write at 0x8B9 is not.
    if (port == kGpioLevel2) gpio_log_.push_back({a.cpu, a.time, port, value});
    for (auto& hook : gpio_hooks_) hook(a, dword, before, gpio(dword));
    return true;
  }
  if (port >= kVgaFirst && port <= kVgaLast) {
    // A word write is accepted only if its second byte is still inside the VGA range.
    if (size != 1 && !(size == 2 && port + 1 <= kVgaLast)) return false;
    for (int i = 0; i < size; ++i) vga_[port - kVgaFirst + i] = static_cast<u8>(value >> (8 * i));
    if ((port >= kSequencerIndex && port <= kSequencerData) || (port >= kDacReadIndex && port <= kDacData))
      vga_log_.push_back({a.cpu, a.time, port, value});
    return true;
  }
  if (port == kPlatformIndex && size <= 2) {
    platform_index_ = static_cast<u16>(value & (size == 1 ? 0xFF : 0xFFFF));
    return true;
  }
  if (port == kPlatformData && size <= 2) {
    const u8 index = static_cast<u8>(platform_index_);
    check_guard(a, index, true, value);
    if (index != kBoardCodeRegister) {
      const u8 before = platform_register(index);
      // Only the low byte is stored, so a 16-bit data write drops its high byte.
      platform_[index] = static_cast<u8>(value);
      for (auto& hook : platform_hooks_) hook(a, index, before, static_cast<u8>(value));
    }
    return true;
  }
  return false;
}

}  // namespace sim
