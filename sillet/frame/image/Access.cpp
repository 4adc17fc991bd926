// The access layer of the flash image: every hardware touch is one
// instruction or one volatile access. Physical memory is identity-mapped
// (flat 32-bit protected mode, no paging), so an address is a pointer.
#include "frame/Access.h"

namespace sillet {

u8 IoRead8(u16 port) {
  u8 value;
  // "Nd" allows an immediate port for 0-255 and otherwise uses DX; the value comes back in AL.
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

u16 IoRead16(u16 port) {
  u16 value;
  asm volatile("inw %w1, %w0" : "=a"(value) : "Nd"(port));
  return value;
}

u32 IoRead32(u16 port) {
  u32 value;
  asm volatile("inl %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void IoWrite8(u16 port, u8 value) {
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

void IoWrite16(u16 port, u16 value) {
  asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port));
}

void IoWrite32(u16 port, u32 value) {
  asm volatile("outl %0, %w1" : : "a"(value), "Nd"(port));
}

u64 ReadMsr(u32 index) {
  u32 low, high;
  // rdmsr returns the value split, high half in EDX and low half in EAX.
  asm volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(index));
  return (static_cast<u64>(high) << 32) | low;
}

void WriteMsr(u32 index, u64 value) {
  // The memory clobber keeps the compiler from moving memory accesses across the write.
  asm volatile("wrmsr"
               :
               : "c"(index), "a"(static_cast<u32>(value)), "d"(static_cast<u32>(value >> 32))
               : "memory");
}

void CpuidQuery(u32 leaf, u32 subleaf, u32 regs[4]) {
  // The outputs fill regs[0..3] as eax, ebx, ecx, edx; the subleaf goes in ECX for the leaves that
  // read it.
  asm volatile("cpuid"
               : "=a"(regs[0]), "=b"(regs[1]), "=c"(regs[2]), "=d"(regs[3])
               : "a"(leaf), "c"(subleaf));
}

namespace {

// Through a volatile pointer, each access is emitted once, at its own width and in program order,
// never merged or dropped.
template <typename T>
inline volatile T* At(PhysAddr address) {
  return reinterpret_cast<volatile T*>(static_cast<uintptr_t>(address));
}

}  // namespace

u8 MemRead8(PhysAddr address) { return *At<u8>(address); }
u16 MemRead16(PhysAddr address) { return *At<u16>(address); }
u32 MemRead32(PhysAddr address) { return *At<u32>(address); }

// Low doubleword first, then the high one.
u64 MemRead64(PhysAddr address) {
  const u32 low = *At<u32>(address);
  const u32 high = *At<u32>(address + 4);
  return (static_cast<u64>(high) << 32) | low;
}

void MemWrite8(PhysAddr address, u8 value) { *At<u8>(address) = value; }
void MemWrite16(PhysAddr address, u16 value) { *At<u16>(address) = value; }
void MemWrite32(PhysAddr address, u32 value) { *At<u32>(address) = value; }

// Two 32-bit stores rather than one 64-bit access, low doubleword first, as in MemRead64.
void MemWrite64(PhysAddr address, u64 value) {
  *At<u32>(address) = static_cast<u32>(value);
  *At<u32>(address + 4) = static_cast<u32>(value >> 32);
}

void MemCopyToPhys(PhysAddr destination, const void* source, u32 length) {
  u32 edi = destination;
  const void* esi = source;
  // Copies length bytes from source to the physical destination; the constraints tell the compiler
  // that EDI, ESI and ECX are consumed.
  asm volatile("rep movsb" : "+D"(edi), "+S"(esi), "+c"(length) : : "memory");
}

void MemCopyFromPhys(void* destination, PhysAddr source, u32 length) {
  void* edi = destination;
  u32 esi = source;
  asm volatile("rep movsb" : "+D"(edi), "+S"(esi), "+c"(length) : : "memory");
}

namespace {

constexpr u32 kMsrNoEvictMode = 0x2E0;
constexpr u32 kNoEvictSetup = 1u << 0;
constexpr u32 kNoEvictRun = 1u << 1;
constexpr u32 kCr0NotWriteThrough = 1u << 29;
constexpr u32 kCr0CacheDisable = 1u << 30;

inline u32 ReadCr0() {
  u32 value;
  asm volatile("movl %%cr0, %0" : "=r"(value));
  return value;
}

inline void WriteCr0(u32 value) { asm volatile("movl %0, %%cr0" : : "r"(value) : "memory"); }

}  // namespace

void CacheControl(CacheOp op) {
  switch (op) {
    case CacheOp::Invalidate:
      // Discards the cache contents without writing modified lines back.
      asm volatile("invd" : : : "memory");
      break;
    case CacheOp::EnableNoEvictMode: {
      // The setup bit is written first and the run bit in a second write. Disabling reverses the
      // order, clearing run before setup.
      u64 mode = ReadMsr(kMsrNoEvictMode) | kNoEvictSetup;
      WriteMsr(kMsrNoEvictMode, mode);
      WriteMsr(kMsrNoEvictMode, mode | kNoEvictRun);
      break;
    }
    case CacheOp::DisableNoEvictMode: {
      u64 mode = ReadMsr(kMsrNoEvictMode) & ~static_cast<u64>(kNoEvictRun);
      WriteMsr(kMsrNoEvictMode, mode);
      WriteMsr(kMsrNoEvictMode, mode & ~static_cast<u64>(kNoEvictSetup));
      break;
    }
    case CacheOp::EnableCache:
      // Clears both CD and NW, which turns on write-back caching.
      WriteCr0(ReadCr0() & ~(kCr0CacheDisable | kCr0NotWriteThrough));
      break;
    case CacheOp::DisableCache:
      WriteCr0(ReadCr0() | kCr0CacheDisable);
      // Caching is switched off first; wbinvd then writes back and invalidates what the caches
      // still hold.
      asm volatile("wbinvd" : : : "memory");
      break;
  }
}

void HaltForever() {
  // Interrupts are turned off, then the processor halts; the loop halts again if anything wakes
  // it.
  for (;;) asm volatile("cli\n\thlt" : : : "memory");
}

PhysAddr AddressOf(const void* object) {
  // Memory is identity-mapped, so the pointer's value is the physical address.
  return static_cast<PhysAddr>(reinterpret_cast<uintptr_t>(object));
}

void* PointerTo(PhysAddr address) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

}  // namespace sillet
