// The memory controller's DRAM timing words, on plain values: clock
// conversions into the controller's own clock, the uncore frequency class
// and the field values of the timing registers. Every value here is in
// memory controller clocks unless it says otherwise.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

// x / 100 rounded up.
constexpr u32 CeilDiv100(u32 x) { return (x + 99) / 100; }

// Controller clocks covering t (1/8 ns) at fMcMhz, rounded up.
constexpr u32 McClocks(u32 t, u32 fMcMhz) {
  return static_cast<u32>((static_cast<u64>(t) * fMcMhz * 1000000ull + 7999999999ull) / 8000000000ull);
}

// Uncore frequency class of a controller clock in MHz: 0 up to 1600, then
// one class per 133 1/3 MHz up to 3200 (12); above 3200 the class is 0.
u8 UncoreFrequencyClass(u32 fMcMhz);

// One register's update: the bits of mask take those of value.
struct McFieldUpdate {
  u16 reg;
  u32 mask;
  u32 value;
};

// Option bits read by the timing words.
inline constexpr u32 kOptW2rNarrow = 1u << 5;       // W2R from 4 clocks (x4 only)
inline constexpr u32 kOptEntryByte18 = 1u << 3;     // frequency table byte 18 overrides R2R
inline constexpr u32 kOptNoBit29 = 1u << 9;         // MC 0x2058 bit 29 off
inline constexpr u32 kOptBit10 = 1u << 0;           // MC 0x2058 bit 10
inline constexpr u32 kOptOpenPage = 1u << 31;       // MC 0x2AFC bit 18
inline constexpr u32 kOptNhmShortTurn = 1u << 30;   // Nehalem-EX: 4-clock turnarounds
inline constexpr u32 kOpt2W2w4 = 1u << 4;           // second option: write-to-write 4

struct HostTimingInput {
  bool wsm;                 // Westmere-EX (else Nehalem-EX)
  u32 fMcMhz;               // controller clock, MHz (not 0)
  bool mcAtLeastUncore;     // controller clock >= uncore clock
  u16 minTck;               // 1/8 ns
  u16 nCL, nRCD, nRP, nRC, nRFC, nWR, nRRD, cwl;  // DRAM clocks
  u32 r;                    // controller-to-DRAM clock ratio x 100
  u8 entryByte18;           // frequency table entry byte 18
  u8 ddrIndex;              // 0, 1 or 2
  u8 uncoreClass;
  u32 options, options2;
  u8 powerDownMode;         // MemSetup 0x15 copy
  bool x8OnSmi0;            // x8 DIMMs on a DDR channel of SMI channel 0
  bool singleRank;          // the branch has a single-rank DIMM
};

// The ratio r: the entry's value, or T(1) x 100 when it is 0.
u32 McDramRatio(u16 entryRatio, u16 minTck, u32 fMcMhz);

// The register updates of the timing stage, in the order they are written
// (at most kMaxHostTimingUpdates); returns their number.
inline constexpr u32 kMaxHostTimingUpdates = 16;
u32 HostTimingUpdates(const HostTimingInput& in, McFieldUpdate* out);

// The write-to-read adjustment of the final settings on Westmere-EX (option
// bit 5 without x8 DIMMs): clocks added to MC 0x2864 bits 13:7 and whether
// MC 0x2AF8 bits 17:16 take 1.
struct FinalTurnaround {
  u8 add2864;
  bool set2AF8;
};
FinalTurnaround FinalTurnaroundFor(u8 stepping, u8 uncoreClass, u8 ddrIndex);

// Final settings, MC 0x2C5C bits 12:1 on steppings above 5:
// ((fMc x 256000) / (2^(unit + 1) x 1024) + 1) AND 0xFFF, unit = MC 0x2C64 bits 13:10.
u32 RefreshTickCount(u32 fMcMhz, u32 unit);

}  // namespace sillet
