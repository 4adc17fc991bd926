// Levels of the memory stage's trace lines: one bit each, so a reader of
// the trace channel can keep the kinds it wants.
#pragma once

#include "Types.h"

namespace sillet {

inline constexpr u32 TRACE_MRC = 0x1;              // progress of the memory stage
inline constexpr u32 TRACE_BIOS = 0x1;             // the platform hooks' lines, with the stage's
inline constexpr u32 TRACE_CSR_ERROR = 0x2;        // a register address that cannot be formed
inline constexpr u32 TRACE_HUB_LIST = 0x80;        // the discovery list report
inline constexpr u32 TRACE_THERMAL = 0x400;        // the DIMM power and temperature model
inline constexpr u32 TRACE_CSR = 0x100;            // every register access
inline constexpr u32 TRACE_MAP_WARNING = 0x10000;  // a map rule that withdrew something
inline constexpr u32 TRACE_ERROR = 0x20000;
inline constexpr u32 TRACE_CSR_BOX7 = 0x40000;     // register accesses of the one-device boxes
inline constexpr u32 TRACE_CSR_BOX6 = 0x80000;     // register accesses of the two-device boxes
inline constexpr u32 TRACE_MAP = 0x100000;         // the map as it is built

// The register access lines: millions in a boot with full training.
inline constexpr u32 TRACE_REGISTER_ACCESS = TRACE_CSR | TRACE_CSR_BOX6 | TRACE_CSR_BOX7;
inline constexpr u32 TRACE_ALL_LEVELS = 0xFFFFFFFFu;

}  // namespace sillet
