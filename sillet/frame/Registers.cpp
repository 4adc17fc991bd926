/*
 * Resolves PCI configuration and uncore register addresses through the MMCFG base held in the
 * executing socket's local window, re-reading that base on every access. Each checked access fails
 * soft when no base is set: reads return all ones, writes are dropped, and both emit an error
 * trace. Register accesses add per-instance strides to the offset, pack socket and offset into a
 * PCI address and then go through the same MMCFG path; successful ones are traced.
 */
#include "Registers.h"

#include "Print.h"
#include "TraceLevels.h"

namespace sillet {

namespace {


// The SMBus controller registers are polled in tight loops; tracing each
// poll would drown everything else.
constexpr u16 SMBUS_STATUS_OFFSET = 0x280;
constexpr u16 SMBUS_DATA_OFFSET = 0x284;

// A result of 0 means no MMCFG base was set.
PhysAddr Mmcfg(u64 address) { return static_cast<PhysAddr>(GetPciMmcfgAddress(address)); }

// Box types 7 and 6 trace at their own levels so they can be enabled apart from other registers.
u32 CsrTraceLevel(u32 boxType) {
  if (boxType == BOX_ONE_DEVICE) return TRACE_CSR_BOX7;
  if (boxType == BOX_TWO_DEVICES) return TRACE_CSR_BOX6;
  return TRACE_CSR;
}

// Only box type 0, instance 0 is exempt; the same offsets in other boxes are still traced.
bool CsrTraced(u32 boxType, u8 boxInstance, u16 offset) {
  return !(boxType == 0 && boxInstance == 0 &&
           (offset == SMBUS_STATUS_OFFSET || offset == SMBUS_DATA_OFFSET));
}

}  // namespace

// Bits 3-0 become address bits 31-28: a field of 0xE gives 0xE0000000, and a field of 0 gives 0,
// which callers read as no base.
u32 GetMmcfgBase() { return (LocalCsrRead32(MMCFG_BASE_REGISTER) & 0xF) << 28; }

u64 GetPciMmcfgAddress(u64 address) {
  u32 base = GetMmcfgBase();
  if (base == 0) {
    TraceMessage(TRACE_ERROR, "MRC - GetPciMmcfgAddress:  ERROR - Failure to get MMCFG Base Address\n");
    return 0;
  }
  // The base's low 28 bits are zero, so OR adds the masked bus/device/function/register: base
  // 0xE0000000 and CsrPciAddress(2, 0x4D8) = 0x0FD040D8 give 0xEFD040D8.
  return base | (address & PCI_ADDRESS_MASK);
}

u8 PciCfgRead8(u64 address) {
  PhysAddr a = Mmcfg(address);
  if (a == 0) {
    TraceMessage(TRACE_ERROR, "MRC - PciCfgRead8:  ERROR - Failure to get MMCFG Base Address\n");
    // All ones is also what a read of an absent PCI device returns.
    return 0xFF;
  }
  return MemRead8(a);
}

u16 PciCfgRead16(u64 address) {
  PhysAddr a = Mmcfg(address);
  if (a == 0) {
    TraceMessage(TRACE_ERROR, "MRC - PciCfgRead16:  ERROR - Failure to get MMCFG Base Address\n");
    return 0xFFFF;
  }
  return MemRead16(a);
}

u32 PciCfgRead32(u64 address) {
  PhysAddr a = Mmcfg(address);
  if (a == 0) {
    TraceMessage(TRACE_ERROR, "MRC - PciCfgRead32:  ERROR - Failure to get MMCFG Base Address\n");
    return 0xFFFFFFFF;
  }
  return MemRead32(a);
}

void PciCfgWrite8(u64 address, u8 value) {
  PhysAddr a = Mmcfg(address);
  if (a == 0) {
    TraceMessage(TRACE_ERROR, "MRC - PciCfgWrite8:  ERROR - Failure to get MMCFG Base Address\n");
    return;
  }
  MemWrite8(a, value);
}

void PciCfgWrite16(u64 address, u16 value) {
  PhysAddr a = Mmcfg(address);
  if (a == 0) {
    TraceMessage(TRACE_ERROR, "MRC - PciCfgWrite16:  ERROR - Failure to get MMCFG Base Address\n");
    return;
  }
  MemWrite16(a, value);
}

void PciCfgWrite32(u64 address, u32 value) {
  PhysAddr a = Mmcfg(address);
  if (a == 0) {
    TraceMessage(TRACE_ERROR, "MRC - PciCfgWrite32:  ERROR - Failure to get MMCFG Base Address\n");
    return;
  }
  MemWrite32(a, value);
}

u64 GetCsrAddress(u16 socket, u32 boxType, u8 boxInstance, u16 offset) {
  u32 adjusted = offset;
  if (boxType == BOX_TWO_DEVICES) {
    // 0x1000 moves the device field (bits 15-11) by two and 0x800 by one; offset 0x100, instance
    // 1, type 6 gives 0x1100, device 2 function 1. The sum is cut to 16 bits.
    adjusted += boxInstance * 0x1000u;
  } else if (boxType == BOX_ONE_DEVICE) {
    adjusted += boxInstance * 0x800u;
  }
  return GetPciMmcfgAddress(CsrPciAddress(socket, static_cast<u16>(adjusted)));
}

u32 CsrRead32(u16 socket, u32 boxType, u8 boxInstance, u16 offset) {
  PhysAddr a = static_cast<PhysAddr>(GetCsrAddress(socket, boxType, boxInstance, offset));
  if (a == 0) {
    TraceMessage(TRACE_CSR_ERROR, "MRC - CsrRead32 ERROR! Failure to calculate CSI CSR Map Address\n");
    return 0xFFFFFFFF;
  }
  u32 value = MemRead32(a);
  if (CsrTraced(boxType, boxInstance, offset)) {
    TraceMessage(CsrTraceLevel(boxType), "MRC - CsrRead32[%16x] = %08x\n", a, value);
  }
  return value;
}

u32 CsrWrite32(u16 socket, u32 boxType, u8 boxInstance, u16 offset, u32 value) {
  PhysAddr a = static_cast<PhysAddr>(GetCsrAddress(socket, boxType, boxInstance, offset));
  if (a == 0) {
    TraceMessage(TRACE_CSR_ERROR, "MRC - CsrWrite32 ERROR! Failure to calculate CSI CSR Map Address\n");
    return 0xFFFFFFFF;
  }
  MemWrite32(a, value);
  if (CsrTraced(boxType, boxInstance, offset)) {
    TraceMessage(CsrTraceLevel(boxType), "MRC - CsrWrite32[%16x] = %08x\n", a, value);
  }
  // Returns 0 on a write and all ones when the address could not be formed.
  return 0;
}

u32 CsrReadRaw(u16 socket, u32 boxType, u8 boxInstance, u16 offset) {
  return MemRead32(static_cast<PhysAddr>(GetCsrAddress(socket, boxType, boxInstance, offset)));
}

u8 GetLocalSocketId() { return static_cast<u8>(LocalCsrRead32(NODE_ID_REGISTER) & 0x7); }

// The SBSP id sits in bits 18-16, where the QuickPath stage's first pass stores it on every
// present socket.
u8 GetSbspSocketId() { return static_cast<u8>((LocalCsrRead32(SocketInfoRegister) >> 16) & 0x7); }

}  // namespace sillet
