// The text a run leaves for a person: outcome, serial log, VGA screen,
// checkpoint timeline, firmware trace lines and violations.
#pragma once

#include <string>
#include <vector>

#include "model/Machine.h"

namespace sim {

struct ReportOptions {
  std::string backend = "fiber";
  bool trace_lines = false;  // the memory stage's trace channel (host build)
  bool checkpoints = true;   // every checkpoint port write, one line each
  bool timeline = false;     // the checkpoints as stages (Timeline.h)
};

// One section of the report: printed as "\n== title\n" and its body. `key`
// is its name on the command line (or its own name when it is always shown).
struct ReportSection {
  std::string key, title, body;
};
std::string format_sections(const std::vector<ReportSection>& sections);

std::string format_time(Nanos t);  // "12.345678 s"
std::string outcome_name(RunOutcome o);
std::string format_violations(const Machine& m);
std::string format_processors(const Machine& m);
// The buffer registers a processor polled through the SMBus or the in-band
// path and that could never change (a stuck FIFO reset, a wedged scan
// engine): the machine sees those polls only as changing transactions, so
// the buffer names them. "" when there are none.
std::string format_buffer_waits(const Machine& m);
// The platform and outcome lines and each processor's state.
std::string format_report_head(const Machine& m, const ReportOptions& options);
// Serial log, VGA screen, timeline and checkpoints as asked, resets, trace
// lines as asked, violations.
std::vector<ReportSection> run_sections(const Machine& m, const ReportOptions& options);
// The head and the run's sections.
std::string format_report(const Machine& m, const ReportOptions& options);

}  // namespace sim
