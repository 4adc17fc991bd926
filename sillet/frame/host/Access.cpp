// Host build of the access layer: every hardware touch goes to the model
// through the active port, which knows the executing processor.
#include "../Access.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace sillet {

u8 IoRead8(u16 port) { return static_cast<u8>(ActiveHostPort().IoRead(port, 1)); }
u16 IoRead16(u16 port) { return static_cast<u16>(ActiveHostPort().IoRead(port, 2)); }
u32 IoRead32(u16 port) { return ActiveHostPort().IoRead(port, 4); }
void IoWrite8(u16 port, u8 value) { ActiveHostPort().IoWrite(port, 1, value); }
void IoWrite16(u16 port, u16 value) { ActiveHostPort().IoWrite(port, 2, value); }
void IoWrite32(u16 port, u32 value) { ActiveHostPort().IoWrite(port, 4, value); }

u64 ReadMsr(u32 index) { return ActiveHostPort().MsrRead(index); }
void WriteMsr(u32 index, u64 value) { ActiveHostPort().MsrWrite(index, value); }
void CpuidQuery(u32 leaf, u32 subleaf, u32 regs[4]) { ActiveHostPort().Cpuid(leaf, subleaf, regs); }

u8 MemRead8(PhysAddr address) { return static_cast<u8>(ActiveHostPort().MemRead(address, 1)); }
u16 MemRead16(PhysAddr address) { return static_cast<u16>(ActiveHostPort().MemRead(address, 2)); }
u32 MemRead32(PhysAddr address) { return static_cast<u32>(ActiveHostPort().MemRead(address, 4)); }
u64 MemRead64(PhysAddr address) { return ActiveHostPort().MemRead(address, 8); }
void MemWrite8(PhysAddr address, u8 value) { ActiveHostPort().MemWrite(address, 1, value); }
void MemWrite16(PhysAddr address, u16 value) { ActiveHostPort().MemWrite(address, 2, value); }
void MemWrite32(PhysAddr address, u32 value) { ActiveHostPort().MemWrite(address, 4, value); }
void MemWrite64(PhysAddr address, u64 value) { ActiveHostPort().MemWrite(address, 8, value); }

void MemCopyToPhys(PhysAddr destination, const void* source, u32 length) {
  ActiveHostPort().MemWriteBlock(destination, source, length);
}
void MemCopyFromPhys(void* destination, PhysAddr source, u32 length) {
  ActiveHostPort().MemReadBlock(source, destination, length);
}

void CacheControl(CacheOp op) { ActiveHostPort().Cache(op); }

void HaltForever() {
  ActiveHostPort().Halt();
  __builtin_unreachable();
}

// Firmware structures hold stack and buffer addresses in 32-bit fields. The
// host keeps every firmware-visible object below 4 GiB (non-PIE binary,
// low-mapped stacks); an object above it is a set-up fault, not something
// to truncate silently.
PhysAddr AddressOf(const void* object) {
  auto value = reinterpret_cast<std::uintptr_t>(object);
  if (value > 0xFFFFFFFFu) {
    std::fprintf(stderr, "sillet: firmware object at %p lies above 4 GiB\n", object);
    std::abort();
  }
  return static_cast<PhysAddr>(value);
}

void* PointerTo(PhysAddr address) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)); }

}  // namespace sillet
