// The firmware's host build on the fibers: the runner's console routine on
// the default platform, the boot routine's report, and a processor start
// that hangs.
#include <gtest/gtest.h>

#include "Checks.h"
#include "boot/HostFirmware.h"
#include "fiber/FiberBackend.h"
#include "model/Platform.h"
#include "runner/BootReport.h"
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
  p.fabric.reset();  // the routine reaches every socket's bus directly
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

// The boot routine's report: every pass with its path and the reset that
// ended it, every router input's next hops, the decoders and the warning
// words of the kept block, each decoded.
TEST(BootReport, ShowsPassesRoutesDecodersAndWarnings) {
  Platform p = load_platform(std::string(SIM_PLATFORMS) + "/fabric-2s-crossed.json");
  Machine m(std::move(p));
  FiberBackend b(m);
  const StartedRoutine started = start_routine("boot", m);
  ASSERT_NE(started.boot, nullptr);
  b.run(started.routine);
  const boot::BootRecord& record = *started.boot;
  ASSERT_EQ(record.mode0_returns, 1);
  const std::string text = format_boot_report(m, record, parse_boot_sections("all"));

  EXPECT_NE(text.find("sequence: " + boot::PassSequence(record, m)), std::string::npos) << text;
  for (const boot::PassRecord& pass : record.passes)
    EXPECT_NE(text.find("pass " + std::to_string(pass.pass) + ": path " + std::to_string(pass.path)), std::string::npos)
        << text;
  ASSERT_FALSE(m.resets().empty());
  for (const ResetRecord& r : m.resets())
    EXPECT_NE(text.find("written by cpu" + std::to_string(r.cpu)), std::string::npos) << text;
  // Socket 0's link 0 leads to socket 1 (its link 2), link 1 to the IOH.
  EXPECT_NE(text.find("  socket 0    C1       H0"), std::string::npos) << text;
  EXPECT_NE(text.find("    in 2      C1       H0"), std::string::npos) << text;
  EXPECT_NE(text.find("IOH 0: route word"), std::string::npos) << text;
  EXPECT_NE(text.find("0x00-0xFF -> IOH 0"), std::string::npos) << text;
  // Links 2 and 3 of socket 0 and 0 and 1 of socket 1 are not cabled.
  for (const char* w : {"warning 3 (link absent): CPU 0, link 2", "warning 3 (link absent): CPU 1, link 1"})
    EXPECT_NE(text.find(w), std::string::npos) << text;

  const std::string some = format_boot_report(m, record, parse_boot_sections("passes,warnings"));
  EXPECT_NE(some.find("== passes"), std::string::npos);
  EXPECT_EQ(some.find("== routes"), std::string::npos);
  EXPECT_EQ(some.find("== decoders"), std::string::npos);
  EXPECT_THROW(parse_boot_sections("passes,route"), std::invalid_argument);
}

// Processor start: the hand-shake that lets a node-mode-3 socket fetch its
// reset vector (uncore 0x480: bit 8 asks, low byte 0xF8 answers) is never
// acknowledged by socket 1. The stage polls it without a bound: the run
// hangs there, and the report names the register and what it reads.
TEST(ProcessorStart, StartHandShakeNeverAcknowledgedHangsOnRegister480) {
  Platform p = load_platform(std::string(SIM_PLATFORMS) + "/fabric-4s-mesh.json");
  constexpr int kSocket = 1;  // linked to the legacy IOH: the stage asks it
  for (ProcessorDesc& s : p.sockets)
    if (s.socket == kSocket) s.start_ack_never = true;
  Machine m(std::move(p));
  FiberBackend b(m);
  b.run(start_routine("boot", m).routine);

  ASSERT_EQ(m.outcome(), RunOutcome::Hang);
  const u32 handshake = 0x80000000u | u32(255 - kSocket) << 20 | 4u << 12 | 0x80;  // uncore 0x480 over MMCFG
  bool polled = false;
  for (const CpuStatus& s : m.cpu_status())
    for (const PollTarget& t : s.polled)
      if (t.space == Space::Mem && t.address == handshake) {
        polled = true;
        EXPECT_EQ(t.value & 0xFF, 0u) << "no acknowledgement in the low byte";
        EXPECT_NE(t.value & 0x100, 0u) << "the request bit is set";
      }
  EXPECT_TRUE(polled) << format_processors(m);
  const std::string report = format_report(m, {});
  EXPECT_NE(report.find("HANG"), std::string::npos) << report;
  EXPECT_NE(report.find("reads mem 0x8FE04080/4 = 0x100 (socket 1 uncore 0x480)"), std::string::npos) << report;
  EXPECT_TRUE(NoViolations(m));
}

}  // namespace
}  // namespace sim
