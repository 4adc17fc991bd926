// Reads the "buffers" part of a platform description's "memory" section
// (schema in sim/README.md, "Memory: buffers"). Errors throw PlatformError
// naming the file and the entry.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "BufferDesc.h"

namespace sim {

// `where` names the entry in errors ("memory.buffers").
BufferDescs parse_buffers(const nlohmann::json& j, const std::string& source, const std::string& where);

}  // namespace sim
