// sim-run's report as JSON (--json FILE), for a user's scripts and CI.
// The schema is described in sim/README.md ("sim-run's report", JSON).
#pragma once

#include <string>
#include <vector>

#include "Report.h"
#include "Summary.h"
#include "Timeline.h"
#include "Verdict.h"
#include "boot/HostFirmware.h"
#include "model/Machine.h"

namespace sim {

// Bumped when a field changes meaning or goes away.
constexpr int kJsonReportVersion = 1;

struct JsonReportInput {
  const Machine* machine = nullptr;
  const boot::BootRecord* record = nullptr;  // null: the routine was not a boot
  const RunSummary* summary = nullptr;
  const std::vector<ReportSection>* sections = nullptr;  // in the order shown
  bool timeline = false;                                 // add the timeline's stages
  const Verdict* verdict = nullptr;
  int exit_code = 0;
};

// The report as one JSON text (two-space indented, ends with a newline).
std::string json_report(const JsonReportInput& in);

}  // namespace sim
