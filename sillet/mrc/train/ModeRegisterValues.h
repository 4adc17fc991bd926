// DDR3 mode register values and the address a register control word
// travels in. Plain arithmetic.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

// MR0: DLL reset, write recovery for the DDR frequency index, CAS latency.
// slowPowerDownExit: the power-down mode is 1 (slow exit from precharge
// power-down: bit 12 clear).
u16 Mr0Value(u8 frequencyIndex, u16 nCL, bool slowPowerDownExit);
// Write recovery field (bits 11:9) of MR0 for a DDR frequency index.
u16 Mr0WriteRecovery(u8 frequencyIndex);
// MR1: nominal termination, output drive RZQ/7, x8 TDQS (bit 11) when the
// DIMM is not x4, additive latency CL - 1 (bit 3) with option bit 7.
u16 Mr1Value(u16 rttNom, bool x4, bool option7);
// MR2: CAS write latency (bits 5:3 = CWL - 5), dynamic termination,
// auto self refresh (bit 6) when the DIMM supports it, else extended
// temperature self refresh (bit 7) when the channel runs hot.
u16 Mr2Value(u16 cwl, u16 rttWr, u8 thermalOptions, u8 refreshFlags);

// DRAM command address word of a register control word: control word
// number on A2:A0 and BA2, the 4-bit value on A4:A3 and BA1:BA0 (address
// bits 31:16 = A15:A0, bits 2:0 = BA2:BA0).
constexpr u32 RcAddress(u8 value, u8 rc) {
  return ((static_cast<u32>(rc >> 3) << 2) & 4) | ((value >> 2) & 3) |
         (((static_cast<u32>(value << 3) & 0x18) | (rc & 7u)) << 16);
}
// DRAM command address word of an MRS.
constexpr u32 MrsAddress(u16 value, u8 mr) { return (static_cast<u32>(value) << 16) | mr; }

}  // namespace sillet
