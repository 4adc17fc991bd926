/*
 * Prints and records the truth checks of a run, then turns that record into counts and the closing
 * verdict text. show and require each add one Check to checks_, while failed, counts and format
 * only read it. The final text must therefore be formatted after every section and run check has
 * been added. report_verdict gives one Verdict to the whole process.
 */
#include "Verdict.h"

#include <algorithm>
#include <sstream>

namespace sim {

// A non-empty not_applicable wins over any problems. The difference count is the listed problems
// plus `more`. With 10 problems, more 5 and shown 8, eight lines print, followed by "... and 7
// more".
void Verdict::show(std::ostream& os, const std::string& section, const std::string& name,
                   const std::vector<std::string>& problems, const std::string& not_applicable, size_t more,
                   size_t shown) {
  Check c;
  c.section = section;
  c.name = name;
  os << "    " << name << ": ";
  if (!not_applicable.empty()) {
    c.state = State::NotApplicable;
    c.reason = not_applicable;
    os << "does not apply: " << not_applicable << "\n";
  } else if (problems.empty() && more == 0) {
    os << "passed\n";
  } else {
    c.state = State::Failed;
    c.differences = problems.size() + more;
    os << c.differences << " difference(s)\n";
    const size_t n = std::min(problems.size(), shown);
    for (size_t i = 0; i < n; ++i) os << "      " << problems[i] << "\n";
    if (c.differences > n) os << "      ... and " << c.differences - n << " more\n";
    // Only the first three listed differences are kept for the verdict, however many were shown
    // here. The cast gives the iterator offset a signed type.
    c.first.assign(problems.begin(), problems.begin() + static_cast<long>(std::min<size_t>(problems.size(), 3)));
  }
  checks_.push_back(std::move(c));
}

// Run facts go under the section "run". A fact that holds stays Passed, and its detail is dropped.
void Verdict::require(const std::string& name, bool holds, const std::string& detail) {
  Check c;
  c.section = "run";
  c.name = name;
  if (!holds) {
    c.state = State::Failed;
    c.differences = 1;
    if (!detail.empty()) c.first.push_back(detail);
  }
  checks_.push_back(std::move(c));
}

bool Verdict::failed() const {
  return std::any_of(checks_.begin(), checks_.end(), [](const Check& c) { return c.state == State::Failed; });
}

Verdict::Counts Verdict::counts() const {
  Counts n;
  // The nested conditional chooses which counter to increment, so each check counts exactly once.
  for (const Check& c : checks_) (c.state == State::Passed ? n.passed : c.state == State::Failed ? n.failed : n.not_applicable)++;
  return n;
}

const char* Verdict::state_name(State s) {
  return s == State::Passed ? "pass" : s == State::Failed ? "FAIL" : "n/a";
}

std::string Verdict::format() const {
  const Counts n = counts();
  const size_t passed = n.passed, failed = n.failed, na = n.not_applicable;
  std::ostringstream os;
  os << "\n== verdict: " << (failed ? "FAILED" : "passed") << " (" << passed << " passed, " << failed << " failed, "
     << na << " not applicable)\n";
  for (const Check& c : checks_) {
    // "n/a " is padded to the width of "pass" and "FAIL" so that the section names line up.
    os << "  " << (c.state == State::Passed ? "pass" : c.state == State::Failed ? "FAIL" : "n/a ") << "  " << c.section
       << ": " << c.name;
    if (c.state == State::NotApplicable) os << " (" << c.reason << ")";
    os << "\n";
    for (const std::string& f : c.first) os << "          " << f << "\n";
  }
  return os.str();
}

// Built on first use and then shared by every caller in the process.
Verdict& report_verdict() {
  static Verdict verdict;
  return verdict;
}

}  // namespace sim
