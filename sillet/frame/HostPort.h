// Host build only: the access layer forwards every hardware touch of the
// executing processor to the active port. The simulator's processor
// back-end implements it and knows which processor is running; the
// firmware itself never names a processor.
#pragma once

#include "Types.h"

namespace sillet {

enum class CacheOp : u32 {
  Invalidate = 0,          // invd / wbinvd
  EnableNoEvictMode = 1,   // cache-as-RAM: lines stay resident
  DisableNoEvictMode = 2,
  EnableCache = 3,         // CR0.CD/NW cleared
  DisableCache = 4,
};

class HostPort {
 public:
  virtual u32 IoRead(u16 port, u8 size) = 0;                 // size 1, 2 or 4
  virtual void IoWrite(u16 port, u8 size, u32 value) = 0;
  virtual u64 MsrRead(u32 index) = 0;
  virtual void MsrWrite(u32 index, u64 value) = 0;
  virtual void Cpuid(u32 leaf, u32 subleaf, u32 regs[4]) = 0;  // eax, ebx, ecx, edx
  virtual u64 MemRead(PhysAddr address, u8 size) = 0;          // size 1, 2, 4 or 8
  virtual void MemWrite(PhysAddr address, u8 size, u64 value) = 0;
  virtual void MemReadBlock(PhysAddr address, void* dst, u32 length) = 0;
  virtual void MemWriteBlock(PhysAddr address, const void* src, u32 length) = 0;
  virtual void Cache(CacheOp op) = 0;
  // Stops the executing processor for good; control never comes back.
  [[noreturn]] virtual void Halt() = 0;

 protected:
  ~HostPort() = default;
};

// Set by the back-end before any firmware code runs on the host.
HostPort& ActiveHostPort();

}  // namespace sillet
