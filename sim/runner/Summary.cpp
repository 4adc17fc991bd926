/*
 * Builds the run summary from the machine, the optional boot record and the verdict, then renders
 * it as the "== summary" block. summarize fills a RunSummary field by field, taking memory totals,
 * RAS, voltage, frequency and warning counts from the helpers of the report modules. Each value it
 * cannot obtain becomes a reason string instead. A null boot record means the routine was not a
 * boot, and the affected fields then say so rather than giving a number. format_summary only
 * prints the stored fields in a fixed order.
 */
#include "Summary.h"

#include <cstdio>
#include <sstream>

#include "BootReport.h"
#include "MemoryMapReport.h"
#include "PlatformReport.h"
#include "Report.h"

namespace sim {

namespace {

// Exact multiples of 1 GiB print in GB; anything else prints in whole MB, truncated. For example,
// 3 GiB gives "3 GB" and 1.5 GiB gives "1536 MB".
std::string size_text(u64 bytes) {
  if (bytes % (1ull << 30) == 0) return std::to_string(bytes >> 30) + " GB";
  return std::to_string(bytes >> 20) + " MB";
}

// "RAS in force: X; CMOS now ..." and "RAS requested: Y; node interleave
// ..." of the memory-map section: "X (requested: Y)".
std::string ras_text(const Machine& m, bool described) {
  const std::vector<std::string> lines = ras_lines(m);
  // Finds the first RAS line that starts with the key and returns the text after it, up to the
  // first ';' or the end of the line. For example, "RAS in force: X; CMOS now ..." with the key
  // "RAS in force: " yields "X". It returns an empty string when no line matches.
  auto field = [&](const std::string& key) {
    for (const std::string& line : lines)
      if (line.compare(0, key.size(), key) == 0) {
        const std::string rest = line.substr(key.size());
        return rest.substr(0, rest.find(';'));
      }
    return std::string();
  };
  const std::string in_force = field("RAS in force: "), requested = field("RAS requested: ");
  // An absent in-force line takes precedence over a missing memory description. The reason shown
  // is then the first RAS line, or "no RAS record" when there are no lines at all.
  if (in_force.empty()) return "not known (" + (lines.empty() ? std::string("no RAS record") : lines.front()) + ")";
  if (!described) return "not known (no memory in the description)";
  return in_force + " (requested: " + requested + ")";
}

// Reasons come first: no boot, then mode 1 not returning, then no working branch. After that, a
// single branch shows its frequency with its name. Several branches that share one frequency give
// only their count. Differing frequencies list each branch name with its own frequency, separated
// by commas.
std::string frequency_text(const Machine& m, const boot::BootRecord* record) {
  if (!record) return "not known (the routine was not a boot)";
  if (!record->mode1_returned) return "not known (mode 1 did not return)";
  const auto branches = branch_frequencies(m, *record);
  if (branches.empty()) return "none (no branch with working memory)";
  bool same = true;
  for (const auto& b : branches) same &= b.second == branches.front().second;
  if (same && branches.size() == 1) return branches.front().second + " on the one working branch, " + branches.front().first;
  if (same) return branches.front().second + " on all " + std::to_string(branches.size()) + " working branches";
  std::string out;
  for (const auto& b : branches) out += (out.empty() ? "" : ", ") + b.first + " " + b.second;
  return out;
}

std::string count_text(const std::optional<int>& n, const char* unknown) {
  // An empty optional prints the caller's reason in place of a count.
  return n ? std::to_string(*n) : std::string(unknown);
}

}  // namespace

RunSummary summarize(const Machine& m, const boot::BootRecord* record, const Verdict& verdict,
                     const std::string& backend, double run_seconds, double total_seconds) {
  RunSummary s;
  const Platform& p = m.platform();
  s.platform = p.name.empty() ? "(unnamed)" : p.name;
  s.source = p.source;
  s.backend = backend;
  // Under stress scheduling, the back-end text also gets the number of delayed pipe and semaphore
  // accesses, the configured maximum delay and the total delay added.
  if (m.stress())
    s.backend += " under stress scheduling (" + std::to_string(m.stress_delays()) +
                 " pipe and semaphore accesses delayed by 0 to " + format_time(p.stress_max_ns) + ", " +
                 format_time(m.stress_delayed()) + " in all)";
  s.seed = p.seed;
  s.outcome = outcome_name(m.outcome());
  s.booted = record != nullptr;
  s.resets = int(m.resets().size());
  // passes stays 0 without a boot record; format_summary prints a reason instead of it in that
  // case.
  if (record) s.passes = boot_pass_count(m, *record);

  // When there was no boot, an empty default record is passed, so memory_totals can be called the
  // same way in both cases.
  const boot::BootRecord none;  // no boot: nothing returned
  const MemoryTotals totals = memory_totals(m, record ? *record : none);
  // The optional fields stay empty unless the description, or the node memory map, supplied them.
  if (totals.described) s.installed_bytes = totals.installed_bytes;
  if (totals.mapped) s.usable_gb = totals.usable_gb;
  // Two halves are joined by a comma. The first is installed memory: no description, zero DIMMs,
  // or the size. The second is usable memory: the node map's GB, or a reason that separates a
  // non-boot routine from a boot whose mode 1 did not return.
  s.memory = (!totals.described            ? std::string("no memory in the description")
              : totals.installed_bytes == 0 ? std::string("no DIMM installed")
                                            : size_text(totals.installed_bytes) + " installed") +
             ", " +
             (totals.mapped ? std::to_string(totals.usable_gb) + " GB usable (node memory map)"
              : !record     ? std::string("usable not known (the routine was not a boot)")
                            : std::string("usable not known (no node memory map: mode 1 did not return)"));
  s.ras = ras_text(m, totals.described);
  s.voltage = memory_voltage_text(m);
  s.frequency = frequency_text(m, record);
  if (record) {
    // The helpers return a negative count when the value is unknown. Only non-negative counts are
    // stored, so the optional otherwise stays empty and prints a reason.
    if (const int n = quickpath_warning_count(*record); n >= 0) s.quickpath_warnings = n;
    if (const int n = memory_warning_count(m, *record); n >= 0) s.memory_warnings = n;
  }
  s.verdict = verdict.counts();
  s.verdict_failed = verdict.failed();
  s.virtual_time = m.now();
  s.run_seconds = run_seconds;
  s.total_seconds = total_seconds;
  return s;
}

std::string format_summary(const RunSummary& s) {
  std::ostringstream os;
  char wall[96];
  // The wall times are formatted once into a 96-byte buffer, with three decimals each.
  std::snprintf(wall, sizeof wall, "%.3f s wall for the run, %.3f s with the report's checks", s.run_seconds,
                s.total_seconds);
  os << "== summary\n";
  os << "  platform:    " << s.platform << " [" << s.source << "]\n";
  os << "  back-end:    " << s.backend << ", seed " << s.seed << "\n";
  os << "  outcome:     " << s.outcome << "\n";
  os << "  passes:      "
     << (s.booted ? std::to_string(s.passes) : std::string("not known (the routine was not a boot)")) << ", resets "
     << s.resets << "\n";
  os << "  memory:      " << s.memory << "\n";
  os << "  RAS mode:    " << s.ras << "\n";
  os << "  voltage:     " << s.voltage << "\n";
  os << "  frequency:   " << s.frequency << "\n";
  // Warning counts print only for a boot, and each unknown count carries its own reason.
  if (s.booted)
    os << "  warnings:    " << count_text(s.quickpath_warnings, "not known (mode 0 never returned)")
       << " QuickPath (HostParm), " << count_text(s.memory_warnings, "not known (mode 1 did not return)")
       << " memory (discovery list)\n";
  else
    os << "  warnings:    not known (the routine was not a boot)\n";
  // The verdict word comes from verdict_failed, not from the failed count printed beside it.
  os << "  verdict:     " << (s.verdict_failed ? "FAILED" : "passed") << " (" << s.verdict.passed << " passed, "
     << s.verdict.failed << " failed, " << s.verdict.not_applicable << " not applicable)\n";
  os << "  time:        " << format_time(s.virtual_time) << " virtual, " << wall << "\n";
  return os.str();
}

}  // namespace sim
