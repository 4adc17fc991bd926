// sim-run's `outputs` section: the memory test's verdict, the two
// self-describing structures of the output area (there or not, length,
// records) and the output checks (T11, T12) in the verdict.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "boot/HostFirmware.h"
#include "model/Machine.h"

namespace sim {

std::string format_outputs(const Machine& m, const boot::BootRecord& record);

// The same facts for the JSON report: {"memory_test": text,
// "test_structure": null | {"length", "records"}, "margin_structure": ...}.
nlohmann::json outputs_json(const Machine& m, const boot::BootRecord& record);

}  // namespace sim
