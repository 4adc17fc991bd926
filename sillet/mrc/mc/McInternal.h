// Shared by the controller layer's operations: trace level, option bits,
// the clock in MHz and the platform hook of the memory voltage.
#pragma once

#include "../../frame/TraceLevels.h"
#include "../Host.h"
#include "../MrcStatus.h"
#include "HostTimings.h"

namespace sillet {

inline constexpr u32 TRACE_MC = TRACE_MRC;

// Option word bits (Host.Options / Host.Options2) the controller layer reads.
inline constexpr u32 kOptPowerSaving = 1u << 21;     // MBPowerSaving in the final settings
inline constexpr u32 kOptThrottleTick = 1u << 12;    // MC 0x2C64 from the link timings
inline constexpr u32 kOptStepping5Fix = 1u << 24;
inline constexpr u32 kOptRefreshTick = 1u << 4;
inline constexpr u32 kOpt2LinkRequest = (1u << 0) | (1u << 2);

// The controller clock in whole MHz (MemoryClock, with its fallback).
u32 MemoryClockMhz(const Host& host);
// 1 when a DDR channel of SMI channel 0 holds x8 DIMMs.
bool X8OnSmiChannel0(const Host& host);

// The timing stage's inputs from the Host and the clock registers.
HostTimingInput HostTimingInputOf(const Host& host);

// Memory voltage regulator of the board for the Host's voltage choice
// (platform hook; 0 on success).
MrcStatus ConfigureMemoryVr(Host& host);

}  // namespace sillet
