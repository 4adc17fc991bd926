// Firmware routines the runner can start on the host fibers. Each runs on
// every socket's bootstrap processor.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/Machine.h"

namespace sim {

using Routine = std::function<void(int cpu)>;

// Throws std::invalid_argument for an unknown name.
Routine make_routine(const std::string& name, const Machine& machine);
std::vector<std::string> routine_names();

}  // namespace sim
