// Checks against the model's own record of a run, for tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "model/Machine.h"
#include "model/devices/LegacyIoh.h"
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

// Board register access from processor 0 (socket 0) the way the firmware
// makes it: index 0xE0, data 0xE4, while socket 0 holds the index/data
// semaphore of the legacy IOH (bus 0 device 20 function 1, register 0x120),
// which the board logic requires. The semaphore is set in the device, as
// configuration space is not decoded before the firmware enables it.
inline void WithIndexDataSemaphore(Machine& m, const std::function<void()>& access) {
  LegacyIoh* ioh = m.find_device<LegacyIoh>();
  ioh->poke(0, 20, 1, 0x120, LegacyIoh::semaphore_token(0));
  access();
  ioh->poke(0, 20, 1, 0x120, 0);
}

}  // namespace sim
