// Stage 20 of a branch: closed-loop thermal throttling, from the DIMM
// power and temperature model (Thermal.h) to the sensors and registers.
#pragma once

#include "../Host.h"
#include "../MrcStatus.h"

namespace sillet {

// Option word bit 1: closed-loop throttling on.
inline constexpr u32 kOptionClosedLoopThrottling = 1u << 1;
inline constexpr u16 kWarnThermal = 9;

MrcStatus InitFbdThrottling(Host& host);

// The sensor's critical limit from the model's critical temperature, the
// margin (0.5 degree C), the guard band and the local ambient (0.5 degree
// C): never below the ambient, two low bits clear.
u16 MtsCriticalLimit(u16 critical, u8 criticalMargin, u16 guard, u32 ambientHalfDegrees);

// Maximum commands per throttle window for a common share (of 256) at
// transferRateMts MT/s, counting mode c and a controller clock in MHz.
u32 ThrottleMaxCommands(u32 transferRateMts, u16 commonBandwidth, u32 countingMode, u32 clockMHz);

}  // namespace sillet
