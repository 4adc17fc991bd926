// Firmware routines the runner can start on the host fibers. Each runs on
// every socket's bootstrap processor.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/Machine.h"

namespace sim {

using Routine = std::function<void(int cpu)>;

namespace boot {
struct BootRecord;
}

// A routine and, for "boot", what the host-firmware stand-in records.
struct StartedRoutine {
  Routine routine;
  std::shared_ptr<boot::BootRecord> boot;  // null for the other routines
};

// Throws std::invalid_argument for an unknown name.
Routine make_routine(const std::string& name, const Machine& machine);
StartedRoutine start_routine(const std::string& name, const Machine& machine);
std::vector<std::string> routine_names();

}  // namespace sim
