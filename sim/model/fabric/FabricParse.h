// Reads the "fabric" section of a platform description (schema in
// sim/README.md). Errors throw PlatformError naming the file and the entry.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FabricDesc.h"

namespace sim {

FabricDesc parse_fabric(const nlohmann::json& j, const std::string& source, const std::vector<int>& sockets);

}  // namespace sim
