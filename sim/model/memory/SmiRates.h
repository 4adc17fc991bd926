// The SMI link clock: which buffer SMI frequency byte (buffer register
// 0x10001057, bit 7 = applied) a branch's clock registers call for.
//
// The processor side of a branch runs its SMI links from the DDR clock
// ratio in R(0,0x54) bits 5:0 and the memory-controller clock crossing in
// R(2,0x64) bits 4:0 (numerator) and 9:5 (denominator). The board's DDR
// clock table pairs each such setting with the byte the buffer must run
// at; the model keeps its own copy of that pairing (the clock points of
// both processor types). Pure: no machine, no registers.
#pragma once

#include <optional>

#include "../Types.h"

namespace sim {

struct SmiClockPoint {
  u8 cpu_type;     // 1 or 2 (both processor types share the link rules)
  u8 ddr_ratio;    // R(0,0x54) bits 5:0
  u8 smi_byte;     // buffer 0x10001057 as applied (bit 7 set)
  u8 crossing_num; // R(2,0x64) bits 4:0
  u8 crossing_den; // R(2,0x64) bits 9:5
};

// Every clock point of the board (72 rows).
const SmiClockPoint* smi_clock_points(int& count);

// The SMI frequency byte the two clock registers call for, or nothing when
// no clock point matches them (for example R(2,0x64) still at its reset
// value 0: the link has no clock and cannot train).
std::optional<u8> smi_rate_byte(u32 r0_54, u32 r2_64);

}  // namespace sim
