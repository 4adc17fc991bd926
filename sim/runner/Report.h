// The text a run leaves for a person: outcome, serial log, VGA screen,
// checkpoint timeline, firmware trace lines and violations.
#pragma once

#include <string>

#include "model/Machine.h"

namespace sim {

struct ReportOptions {
  std::string backend = "fiber";
  bool trace_lines = false;  // the memory stage's trace channel (host build)
};

std::string format_time(Nanos t);  // "12.345678 s"
std::string outcome_name(RunOutcome o);
std::string format_violations(const Machine& m);
std::string format_processors(const Machine& m);
std::string format_report(const Machine& m, const ReportOptions& options);

}  // namespace sim
