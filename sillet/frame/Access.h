// The access layer: the only way the firmware touches hardware.
// The image implements these with instructions and volatile accesses
// (frame/image/), the host build forwards them to the model through
// HostPort (frame/host/). Nothing else in the module touches hardware.
#pragma once

#include "HostPort.h"
#include "Types.h"

namespace sillet {

// Port I/O.
u8 IoRead8(u16 port);
u16 IoRead16(u16 port);
u32 IoRead32(u16 port);
void IoWrite8(u16 port, u8 value);
void IoWrite16(u16 port, u16 value);
void IoWrite32(u16 port, u32 value);

// Model-specific registers and processor identification.
u64 ReadMsr(u32 index);
void WriteMsr(u32 index, u64 value);
void CpuidQuery(u32 leaf, u32 subleaf, u32 regs[4]);  // eax, ebx, ecx, edx

// Physical memory and memory-mapped registers (MMCFG, the local uncore
// window, VGA memory, system memory).
u8 MemRead8(PhysAddr address);
u16 MemRead16(PhysAddr address);
u32 MemRead32(PhysAddr address);
u64 MemRead64(PhysAddr address);
void MemWrite8(PhysAddr address, u8 value);
void MemWrite16(PhysAddr address, u16 value);
void MemWrite32(PhysAddr address, u32 value);
void MemWrite64(PhysAddr address, u64 value);
void MemCopyToPhys(PhysAddr destination, const void* source, u32 length);
void MemCopyFromPhys(void* destination, PhysAddr source, u32 length);

// Cache control for cache-as-RAM set-up and tear-down.
void CacheControl(CacheOp op);

// Stops the executing processor for good. Every endless loop of the
// module ends here so that the model can see it.
[[noreturn]] void HaltForever();

// The 32-bit address of an object on the stack (structures that hold such
// addresses in 32-bit fields). The host keeps stacks below 4 GiB.
PhysAddr AddressOf(const void* object);
void* PointerTo(PhysAddr address);

}  // namespace sillet
