// PCI configuration space through MMCFG, the uncore registers (CSRs) of any
// socket, the executing socket's own CSRs through the local window, and the
// socket queries built on them.
//
// An uncore register is named by a 16-bit offset: bits 15-11 PCI device,
// bits 10-8 function, bits 7-0 register. Socket s answers on bus 255 - s.
#pragma once

#include "Access.h"
#include "Types.h"

namespace sillet {

constexpr u32 MAX_CPU_SOCKETS = 4;

// The executing socket's uncore registers, reachable without MMCFG.
constexpr PhysAddr LocalCsrWindow = 0xFEB20000;

// Uncore registers with fixed roles.
constexpr u16 NODE_ID_REGISTER = 0x060;         // bits 2-0: this socket's id
constexpr u16 UNCORE_CLOCK_LIVE = 0x2E0;        // read: live low word, latches both
constexpr u16 UNCORE_CLOCK_LOW = 0x2E8;         // latched low word
constexpr u16 UNCORE_CLOCK_HIGH = 0x2EC;        // latched high word, bits 15-0
constexpr u16 DebugMaskRegister = 0x4D8;
constexpr u16 SocketInfoRegister = 0x4DC;       // bits 3-0 present, 18-16 SBSP id
constexpr u16 MMCFG_BASE_REGISTER = 0x40E0;     // bits 3-0: MMCFG address bits 31-28

static_assert(LocalCsrWindow + DebugMaskRegister == 0xFEB204D8);

// Register fields and the one read-modify-write rule of the module: the
// bits set in mask take their value from value, every other bit keeps its
// old value. Masks name the bits that change (FieldMask(7, 4)), never the
// bits that are kept. Old (old AND keep) OR set forms are mask = ~keep | set,
// value = set; (old AND NOT clear) OR set forms are mask = clear | set.
constexpr u32 FieldMask(u32 high, u32 low) {
  return (high >= 31 ? 0xFFFFFFFFu : ((1u << (high + 1)) - 1)) & ~((1u << low) - 1);
}
constexpr u32 FieldValue(u32 high, u32 low, u32 value) { return (value << low) & FieldMask(high, low); }
constexpr u32 Bit(u32 n) { return 1u << n; }
constexpr u32 ReplaceBits(u32 old, u32 mask, u32 value) { return (old & ~mask) | (value & mask); }

static_assert(FieldMask(7, 4) == 0xF0 && FieldMask(31, 0) == 0xFFFFFFFFu && FieldMask(31, 28) == 0xF0000000u);
static_assert(FieldValue(10, 8, 0xF) == 0x700);
static_assert(ReplaceBits(0x12345678, 0x0000FF00, 0xABCDEFAB) == 0x1234EF78);
static_assert(ReplaceBits(0xFFFFFFFF, 0x3, 0x1) == 0xFFFFFFFD);  // clear and set in one step
static_assert(ReplaceBits(0xA5A5A5A5, ~0xFFFFFF8Fu | 0x80, 0x80) == ((0xA5A5A5A5 & 0xFFFFFF8Fu) | 0x80));
static_assert(ReplaceBits(0xA5A5A5A5, 0x0F | 0x30, 0x30) == ((0xA5A5A5A5 & ~0x0Fu) | 0x30));

// Box types whose instances sit at fixed device strides.
constexpr u32 BOX_TWO_DEVICES = 6;   // instance x 0x1000
constexpr u32 BOX_ONE_DEVICE = 7;    // instance x 0x800

// Packed PCI address: bits 27-20 bus, 19-15 device, 14-12 function,
// 11-0 register; the upper bits do not count.
constexpr u64 PciAddress(u32 bus, u32 device, u32 function, u32 reg) {
  return (static_cast<u64>(bus & 0xFF) << 20) | ((device & 0x1F) << 15) |
         ((function & 0x7) << 12) | (reg & 0xFFF);
}
constexpr u64 PCI_ADDRESS_MASK = 0x0FFFFFFF;

constexpr u64 CsrPciAddress(u16 socket, u16 offset) {
  return PciAddress(255u - socket, offset >> 11, (offset >> 8) & 0x7, offset & 0xFF);
}
static_assert(CsrPciAddress(2, 0x4D8) == 0x0FD040D8);
static_assert(CsrPciAddress(0, 0x40E0) == 0x0FF400E0);

inline u32 LocalCsrRead32(u16 offset) { return MemRead32(LocalCsrWindow + offset); }
inline void LocalCsrWrite32(u16 offset, u32 value) { MemWrite32(LocalCsrWindow + offset, value); }

// MMCFG base from local register 0x40E0, 0 when none is set.
u32 GetMmcfgBase();
u64 GetPciMmcfgAddress(u64 address);

u8 PciCfgRead8(u64 address);
u16 PciCfgRead16(u64 address);
u32 PciCfgRead32(u64 address);
void PciCfgWrite8(u64 address, u8 value);
void PciCfgWrite16(u64 address, u16 value);
void PciCfgWrite32(u64 address, u32 value);

u64 GetCsrAddress(u16 socket, u32 boxType, u8 boxInstance, u16 offset);
u32 CsrRead32(u16 socket, u32 boxType, u8 boxInstance, u16 offset);
u32 CsrWrite32(u16 socket, u32 boxType, u8 boxInstance, u16 offset, u32 value);
// Read-modify-write of one register by the rule above; returns the value written.
inline u32 PciCfgModify32(u64 address, u32 mask, u32 value) {
  const u32 v = ReplaceBits(PciCfgRead32(address), mask, value);
  PciCfgWrite32(address, v);
  return v;
}
inline u32 CsrModify32(u16 socket, u32 boxType, u8 boxInstance, u16 offset, u32 mask, u32 value) {
  const u32 v = ReplaceBits(CsrRead32(socket, boxType, boxInstance, offset), mask, value);
  CsrWrite32(socket, boxType, boxInstance, offset, v);
  return v;
}
// No address check and no trace: only where MMCFG is known to exist.
u32 CsrReadRaw(u16 socket, u32 boxType, u8 boxInstance, u16 offset);

u8 GetLocalSocketId();
u8 GetSbspSocketId();

// Fills list with the present sockets that answer with their own id, in
// ascending order, and returns their count. No socket at all stops the
// memory stage.
u32 GetSystemCpuSocketList(u16 list[MAX_CPU_SOCKETS], u32* count);

}  // namespace sillet
