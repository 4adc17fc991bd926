// The command words of the decoder programming as arithmetic on the
// SYSTEM_MEMORY records: processor SAD targets, control and limit, the TAD
// access word, the TAD offset sum, the I/O hub's DRAM decoder words, TOLM
// and TOHM. No register access here.
#pragma once

#include "../../frame/Types.h"
#include "SystemMemory.h"

namespace sillet {

// ---- processor SAD control word (CPE_CSR_SAD_PRMARY)
inline constexpr u32 SAD_TYPE_DRAM = 0;
inline constexpr u32 SAD_TYPE_IOH_MMIO = 1;
inline constexpr u32 SAD_TYPE_LOCAL = 7;   // local only, or non-existent memory
inline constexpr u32 SAD_ATTR_ZERO = 1u << 3;
inline constexpr u32 SAD_HEMISPHERE = 1u << 4;
inline constexpr u32 SAD_DRAM_ENTRY = 1u << 5;
inline constexpr u32 SAD_PARITY_SHIFT = 8;
inline constexpr u32 SAD_EID_SHIFT = 10;
inline constexpr u32 SAD_DID_BIT = 1u << 15;
// The base the interleave never gives a real range.
inline constexpr u64 SAD_UNUSED_BASE = 0x3FFF0ull << 32;

// Bit 0: XOR of the even bits of the targets and of control bits 0, 2, 4,
// 6; bit 1: the same over the odd bits.
u32 SadParity(u32 targets, u32 control);
// The control word with its parity bits 9:8 filled in.
u32 WithSadParity(u32 targets, u32 control);
// Eight 4-bit slots of one value.
constexpr u32 UniformSadTargets(u32 nibble) { return 0x11111111u * (nibble & 0xF); }
// Last address of a range in 256 MB units, bits 15:0.
constexpr u32 SadLimitOf(u64 base, u64 sizeBytes) { return static_cast<u32>(((base + sizeBytes - 1) >> 28) & 0xFFFF); }

struct SadWords {
  u32 targets;  // CPE_CSR_SAD_PLDARY
  u32 control;  // CPE_CSR_SAD_PRMARY
  u32 limit;    // CPE_CSR_SAD_CAMARY
};
// A SAD table entry as programmed on `socket`: DRAM entries name their
// nodes; empty entries, the hole and an entry at TOLM are local to the
// socket (type 7).
SadWords CpuSadWords(const SadEntry& entry, bool hemisphere, u8 tolmGb, u8 socket);
// The local entry below the high MMIO window.
SadWords LocalMmioSadWords(u8 eid, u8 socket, u64 mmioHighBase);
// An I/O hub's high MMIO window (its node id from device 16 function 1).
SadWords HubMmioSadWords(u8 eid, u8 hubNodeId, u64 mmioHighLimit);

// ---- high MMIO window registers of a hub: u16 with address bits 31:26 in
// bits 15:10, u32 with bits 47:32 in bits 15:0.
constexpr u64 MmioHighAddress(u16 low, u32 upper) {
  return (static_cast<u64>(upper & 0xFFFF) << 32) | (static_cast<u64>(low & 0xFC00) << 16);
}
// A base of 0 stands for the top of the decodable space.
inline constexpr u64 MMIOH_DEFAULT_BASE = 0xFF0ull << 32;
constexpr u64 MmioHighBaseOrDefault(u64 base) { return base == 0 ? MMIOH_DEFAULT_BASE : base; }

// ---- top of low and high memory
struct MemoryTops {
  u64 tolm;  // bytes
  u64 tohm;  // bytes; equals tolm when nothing lies above 4 GB
};
// Usable memory below TOLM ends low memory there; from TOLM on, the memory
// hidden behind the hole continues above 4 GB.
MemoryTops ComputeMemoryTops(u16 usableGb, u8 tolmGb);
struct HubTopWords {
  u32 tolm, tohmLow, tohmHigh;  // device 20 function 0: 0xD0, 0xD4, 0xD8
};
HubTopWords HubTops(const MemoryTops& tops);

// ---- TAD access word (MC_TAD_COMMAND)
inline constexpr u32 TAD_SELECT_NEGATIVE_LOCAL_BASE = 0;
inline constexpr u32 TAD_SELECT_SYSTEM_LIMIT = 1;
inline constexpr u32 TAD_SELECT_MAP_MEMORY = 2;
inline constexpr u32 TAD_WRITE = 1u << 1;
inline constexpr u32 TAD_READ = 1u << 0;
inline constexpr u32 TAD_NO_MEMORY = 1u << 26;
// In a read-back word (bits 26:8 of the command shifted right by 8).
inline constexpr u32 TAD_READ_NO_MEMORY = 1u << 18;

// Ways code: 0, 1, 2, 3 for 1, 2, 4, 8 ways.
constexpr u32 TadWaysCode(u8 ways) { return ways >= 8 ? 3u : ways >= 4 ? 2u : ways >= 2 ? 1u : 0u; }
// A write of `value` (bits 15:0) into register `select` of entry `index`.
constexpr u32 TadWriteWord(u8 index, u32 select, u32 value, u32 waysCode) {
  return ((value & 0xFFFF) << 8) | ((waysCode & 3) << 24) | ((index & 0xFu) << 4) | ((select & 3) << 2) | TAD_WRITE;
}
// A write that marks the register as holding no memory.
constexpr u32 TadNoMemoryWord(u8 index, u32 select) {
  return TAD_NO_MEMORY | ((index & 0xFu) << 4) | ((select & 3) << 2) | TAD_WRITE;
}
// Cleared state of a register: value 0xFFFF, no memory (NegativeLocalBase 0).
constexpr u32 TadClearWord(u8 index, u32 select) {
  return select == TAD_SELECT_NEGATIVE_LOCAL_BASE ? ((index & 0xFu) << 4) + TAD_WRITE
                                                  : TAD_NO_MEMORY | (0xFFFFu << 8) | ((index & 0xFu) << 4) |
                                                        ((select & 3) << 2) | TAD_WRITE;
}
constexpr u32 TadReadWord(u8 index, u32 select) { return ((index & 0xFu) << 4) | ((select & 3) << 2) | TAD_READ; }

// The three words of one TAD entry, given its NegativeLocalBase.
struct TadWords {
  u32 negativeLocalBase, systemLimit, mapMemory;
};
TadWords TadEntryWords(const TadEntry& entry, u32 negativeLocalBase);
// Last system address of the entry in 256 MB units.
constexpr u32 TadLimitOf(const TadEntry& entry) {
  return static_cast<u32>(((entry.SBA + (static_cast<u64>(entry.Size) << 30) - 1) >> 28) & 0xFFFF);
}

// NegativeLocalBase of entry `eid`: the local space the earlier programmed
// entries take (their SystemLimit and NegativeLocalBase words as read
// back), less the entry's own system base scaled by its ways. Adds the
// earlier entries' local bytes to `localOffset`.
u32 TadOffsetFromWords(const TadEntry* table, u8 eid, u32 waysCode, const u32* limitWords, const u32* nlbWords,
                       u64& localOffset);

// ---- I/O hub DRAM decoder entry (device 16 function 1, 0x70-0x7C)
inline constexpr u32 IOH_SAD_VALID = 1u;
struct IohSadWords {
  u32 word[4];
};
IohSadWords IohDramWords(const SadEntry& entry, bool hemisphere);

}  // namespace sillet
