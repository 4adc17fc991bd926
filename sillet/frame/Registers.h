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
// No address check and no trace: only where MMCFG is known to exist.
u32 CsrReadRaw(u16 socket, u32 boxType, u8 boxInstance, u16 offset);

u8 GetLocalSocketId();
u8 GetSbspSocketId();

// Fills list with the present sockets that answer with their own id, in
// ascending order, and returns their count. No socket at all stops the
// memory stage.
u32 GetSystemCpuSocketList(u16 list[MAX_CPU_SOCKETS], u32* count);

}  // namespace sillet
