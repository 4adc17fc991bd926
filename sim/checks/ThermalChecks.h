// Truth checks of closed-loop thermal throttling after a boot.
//
// T9 (DIMM thermal sensors): on a working branch whose controller runs
// closed-loop throttling (MC 0x2AF0 bit 28), every DIMM in use on both SMI
// channels carries a sensor (the description's truth: SPD byte 32 bit 7 or
// "thermal_sensor"), and then each of their sensors got a configuration
// and a critical limit, the lockstep partners hold equal limits and no
// limit lies below the DIMMs' local ambient (the description's "thermal");
// when a DIMM in use has no sensor, no sensor of the branch was written.
// No SMBus transaction of any engine went to a sensor address whose slot
// holds no DIMM.
//
// T8 without closed-loop throttling: on a working branch whose controller
// does not run closed-loop throttling nothing holds the DRAMs below 85
// degrees C, so every buffer port with ranks in use refreshes at double
// rate: interval x tCK <= 3.9 us, at the real DDR clock.
//
// Truth is the description and the model (sensors, buffers, controller
// registers, the SMBus log); which DIMMs the firmware uses comes from the
// discovery list by its offsets. Conventions: sim/README.md, "Memory: DIMM
// thermal sensors".
#pragma once

#include <string>
#include <vector>

#include "DiscoveryList.h"
#include "model/Machine.h"

namespace sim {

// Closed-loop throttling in force on a branch: MC 0x2AF0 bit 28.
bool cltt_enabled(const Machine& m, int socket, int branch);

std::vector<std::string> check_thermal_sensors(const Machine& m, const DiscoveryListBytes& list,
                                               std::string* not_applicable = nullptr);
std::vector<std::string> check_refresh_without_cltt(const Machine& m, const DiscoveryListBytes& list,
                                                    std::string* not_applicable = nullptr);

// The largest refresh interval DDR3 allows at 85 to 95 degrees C: 3.9 us.
constexpr u64 kTrefiHotPs = 3900000;

}  // namespace sim
