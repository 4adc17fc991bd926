// The DRAM technologies the board supports (part of the platform memory
// table that is copied into the Host for every branch).
#pragma once

#include "../../frame/Types.h"

namespace sillet {

inline constexpr u32 kTechnologyEntries = 8;
inline constexpr u32 kTechnologyEntryBytes = 7;

// Bytes of an entry.
inline constexpr u32 kTechWidth = 0;        // device width, 4 or 8
inline constexpr u32 kTechRowBits = 1;
inline constexpr u32 kTechColumnBits = 2;
inline constexpr u32 kTechBankCode = 3;     // upper nibble = SPD byte 4 bits 6:4
inline constexpr u32 kTechDensity = 4;      // u16, 256 Mbit units
inline constexpr u32 kTechDensityCode = 6;  // SPD byte 4 bits 3:0 of the device

// The 4 Gbit x4 technology, refused on first-generation processors and
// buffers.
inline constexpr u8 kTech4GbX4 = 7;

extern const u8 kTechnologyTable[kTechnologyEntries][kTechnologyEntryBytes];

}  // namespace sillet
