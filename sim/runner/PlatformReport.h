// The board services after a run, as a person reads them: the memory
// voltage the board's regulators ended at (board register 10) and why
// (the DIMMs' truth, and the firmware's own reason from its trace line
// when the back-end keeps trace lines), who owned the SPD bus when (the
// BMC's record of board register 8), the platform semaphores, then the
// board checks (checks/PlatformChecks.h) into the verdict.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "model/Machine.h"

namespace sim {

// "1.35 V (...)" / "1.5 V (...)", or why it is not known: the summary's
// memory-voltage line.
std::string memory_voltage_text(const Machine& m);

// Whether the run has a board with memory to report on (a slot of the
// description holds a DIMM).
bool platform_section_applies(const Machine& m);

// The section's body; judges T4 and T16 into report_verdict() when
// `judge` is set (a run that ended well).
std::string format_platform(const Machine& m, bool judge);

// The same for --json: {"voltage": {...}, "spd_bus": [...], "semaphores": {...}}.
nlohmann::json platform_json(const Machine& m);

}  // namespace sim
