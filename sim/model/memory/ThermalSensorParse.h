// Reads "memory.thermal" of a platform description (sim/README.md,
// "Memory: DIMM thermal sensors"). Errors throw PlatformError naming the
// file and the entry.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "ThermalSensorDesc.h"

namespace sim {

ThermalTruth parse_thermal_truth(const nlohmann::json& j, const std::string& source, const std::string& where);

}  // namespace sim
