// The summary at the top of sim-run's report: what a person checks first.
// Every value comes from what the report's sections read (the boot record,
// the discovery list, the node memory map, the CMOS RAS record, the
// verdict); a value this run cannot give says why instead.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Verdict.h"
#include "boot/HostFirmware.h"
#include "model/Machine.h"

namespace sim {

struct RunSummary {
  std::string platform, source, backend;
  u64 seed = 0;
  std::string outcome;  // outcome_name
  bool booted = false;  // a boot through the host firmware (passes known)
  int passes = 0, resets = 0;
  std::optional<u64> installed_bytes;  // the description's DIMMs
  std::optional<u32> usable_gb;        // the node memory map
  std::string memory;                  // installed and usable, as text
  std::string ras;                     // the RAS mode in force, or why unknown
  std::string voltage;                 // memory voltage, or why unknown
  std::string frequency;               // the working branches' DDR frequency, or why unknown
  std::optional<int> quickpath_warnings, memory_warnings;
  Verdict::Counts verdict;
  bool verdict_failed = false;
  Nanos virtual_time = 0;
  double run_seconds = 0;    // wall time of the run itself
  double total_seconds = 0;  // with the report's checks
};

// `record`: the boot's record, null when the routine was not a boot.
RunSummary summarize(const Machine& m, const boot::BootRecord* record, const Verdict& verdict,
                     const std::string& backend, double run_seconds, double total_seconds);

// "== summary" and one line per entry.
std::string format_summary(const RunSummary& s);

}  // namespace sim
