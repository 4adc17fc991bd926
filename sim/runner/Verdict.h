// The verdict of a run: every truth check the report shows, with its
// outcome (passed, the first differences, or why it does not apply), and
// the run's own outcome. The sections print each check through `show`,
// which writes the check's lines and records it; sim-run ends its report
// with the verdict and exits non-zero when anything failed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace sim {

class Verdict {
 public:
  enum class State { Passed, Failed, NotApplicable };
  struct Check {
    std::string section, name;
    State state = State::Passed;
    std::vector<std::string> first;  // the first differences
    size_t differences = 0;
    std::string reason;              // why it does not apply
  };

  // Writes "    name: passed" (or its differences, at most `shown` of them,
  // or "does not apply: reason") to `os` and records the check.
  void show(std::ostream& os, const std::string& section, const std::string& name,
            const std::vector<std::string>& problems, const std::string& not_applicable = "", size_t more = 0,
            size_t shown = 8);
  // A fact of the run that must hold (it finished, no violations, ...).
  void require(const std::string& name, bool holds, const std::string& detail = "");

  bool failed() const;
  struct Counts {
    size_t passed = 0, failed = 0, not_applicable = 0;
  };
  Counts counts() const;
  static const char* state_name(State s);  // "pass", "FAIL", "n/a"
  const std::vector<Check>& checks() const { return checks_; }
  // "== verdict": counts, then one line per check.
  std::string format() const;

 private:
  std::vector<Check> checks_;
};

// The verdict the report of this process collects (sim-run reports one run).
Verdict& report_verdict();

}  // namespace sim
