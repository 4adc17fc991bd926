// Closed-loop thermal throttling after a boot, as a person reads it: per
// socket and branch the firmware's estimate for each DIMM (bandwidth share,
// DRAM and register power, predicted temperatures and the critical
// temperature, from its trace lines: host fibers only), each DIMM's sensor
// as the model holds it (present, capability, configuration, critical
// limit, temperature, writes), the throttling mode the controller runs
// (MC 0x2AF0 bit 28, the throttle window 0x2C4C/50/54, counting 0x2C44,
// response 0x2C6C) and the buffers' refresh intervals; then the sensor
// check (T9) and the refresh check without closed-loop throttling (T8)
// of checks/ThermalChecks.h.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "boot/HostFirmware.h"
#include "model/Machine.h"

namespace sim {

// The firmware's estimate for one DIMM of SMI channel 0, from the line
// "S<s>.Br<b>.Ddr<d>.D<slot> thermal: bandwidth <n>/256, DramPower <mW>
// mW, RegPower <mW> mW, regTemp <t>, dramTemp <t>, sensorTemp <t>,
// critical <t>" (temperatures in 1/16 degree C). The last line of a DIMM
// wins.
struct ThermalEstimate {
  int bandwidth = 0;
  long dram_power = 0, reg_power = 0;
  int reg_temp = 0, dram_temp = 0, sensor_temp = 0, critical = 0;
};
// Key: socket * 8 + branch * 4 + ddr * 2 + slot.
std::map<int, ThermalEstimate> thermal_estimates_from_trace(const std::vector<std::string>& lines);

std::string format_thermal(const Machine& m, const boot::BootRecord& record);

}  // namespace sim
