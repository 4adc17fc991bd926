// Reads the "memory" section of a platform description (schema in
// sim/README.md). Errors throw PlatformError naming the file and the entry.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "MemoryDesc.h"

namespace sim {

// `source` is the description's path: DIMM type files are looked up in its
// folder's dimms/ and then in the installed sim/platforms/dimms/.
MemoryDesc parse_memory(const nlohmann::json& j, const std::string& source);

// A slot named in full: "socket0.branch1.smi0.ddr1.slot0".
bool parse_slot_name(const std::string& text, SlotId& out);

}  // namespace sim
