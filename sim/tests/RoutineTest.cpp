// The firmware's host build on the fibers: the runner's console routine on
// the default platform.
#include <gtest/gtest.h>

#include "Checks.h"
#include "fiber/FiberBackend.h"
#include "model/Platform.h"
#include "runner/Report.h"
#include "runner/Routines.h"

namespace sim {
namespace {

struct Outcome {
  RunOutcome outcome;
  std::string trace;
  std::string report;
};

Outcome run_console(u64 seed) {
  Platform p = load_platform(default_platform_path());
  p.seed = seed;
  Machine m(std::move(p));
  m.keep_trace(true);
  FiberBackend b(m);
  b.run(make_routine("console", m));
  EXPECT_TRUE(NoViolations(m));
  return {m.outcome(), m.trace(), format_report(m, {})};
}

TEST(ConsoleRoutine, RunsOnTheDefaultPlatformWithoutViolations) {
  const Outcome o = run_console(0);
  EXPECT_EQ(o.outcome, RunOutcome::Finished);
  for (const char* expected : {"Sockets found: 4", "socket 3, uncore bus 0xFC", "|Console routine on socket 0",
                               "|  socket 2 ready", "port 0xE8 = 0x44656D6F \"Demo\"", "== violations (0)"})
    EXPECT_NE(o.report.find(expected), std::string::npos) << expected << "\n" << o.report;
}

TEST(ConsoleRoutine, SameSeedSameTraceAndReport) {
  for (u64 seed : {0ull, 99ull}) {
    const Outcome a = run_console(seed), b = run_console(seed);
    EXPECT_EQ(a.trace, b.trace);
    EXPECT_EQ(a.report, b.report);
  }
}

}  // namespace
}  // namespace sim
