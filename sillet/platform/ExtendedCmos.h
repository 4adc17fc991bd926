// The extended CMOS bank (battery-backed): index at port 0x72, data at
// port 0x73. Setup options live here, and so do the capabilities one boot
// leaves for the next.
#pragma once

#include "../frame/Types.h"

namespace sillet {

u8 ReadExtendedCmos(u8 index);
void WriteExtendedCmos(u8 index, u8 value);

// Setup's checksum: the 16-bit sum of bytes 0x40-0x5D, high byte at 0x5E,
// low byte at 0x5F. Anything that changes a byte of that range calls it.
void UpdateCmosChecksum();

// Extended CMOS bytes and bits the memory stage uses.
inline constexpr u8 kCmosInterMirrorLastBoot = 0x08;  // bit 4
inline constexpr u8 kCmosInterleaveCapable = 0x0E;    // bit 6
inline constexpr u8 kCmosRasMode = 0x49;              // 1:0 request, 2 spare capable, 4 mirror capable
inline constexpr u8 kCmosFrequencyLimit = 0x4F;       // bits 6:4
inline constexpr u8 kCmosInterleaveRequest = 0x50;    // bit 0
inline constexpr u8 kCmosRasCapable = 0x54;           // 0 DDDC capable, 2 some mode capable
inline constexpr u8 kCmosMemoryOptions = 0x5C;        // bit 3 rank margining
inline constexpr u8 kCmosChecksumFirst = 0x40;
inline constexpr u8 kCmosChecksumLast = 0x5D;
inline constexpr u8 kCmosChecksumHigh = 0x5E;
inline constexpr u8 kCmosChecksumLow = 0x5F;
inline constexpr u8 kCmosSmiRetrainCounter = 0x76;
inline constexpr u8 kCmosExtendedTest = 0x7E;  // 2:0 request, 3 flag, 4 rendezvous ran

}  // namespace sillet
