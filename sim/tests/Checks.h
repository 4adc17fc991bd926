// Checks against the model's own record of a run, for tests.
#pragma once

#include <gtest/gtest.h>

#include "model/Machine.h"
#include "runner/Report.h"

namespace sim {

// Succeeds when nobody touched an address the model does not answer.
inline ::testing::AssertionResult NoViolations(const Machine& m) {
  if (m.violations().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << m.violations().size() << " violation(s):\n" << format_violations(m);
}

// The small platform most model tests start from.
inline Platform TestPlatform(int sockets = 2) {
  std::string text = R"({"name": "test", "timing": {"access_ns": 100, "time_limit_s": 600},
    "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}, "msrs": {"0x52": 0}}, "sockets": [)";
  for (int s = 0; s < sockets; ++s) text += (s ? "," : "") + std::string("{\"socket\": ") + std::to_string(s) + "}";
  text += "]}";
  return parse_platform(text, "test.json");
}

}  // namespace sim
