// The host-fiber back-end: interleaving, determinism, virtual time jumps,
// the hang detector and halts. Firmware here is written straight against
// the access layer's port, as the firmware's host build calls it.
#include <gtest/gtest.h>

#include <cstdint>

#include "Checks.h"
#include "fiber/FiberBackend.h"
#include "frame/HostPort.h"
#include "model/devices/Uncore.h"
#include "runner/Report.h"

namespace sim {
namespace {

constexpr u32 kWindow = 0xFEB20000;
constexpr u32 kShared = 0x200000;  // a word in system memory

sillet::HostPort& port() { return sillet::ActiveHostPort(); }

// Each processor adds its number to a shared word 20 times with a plain
// read-modify-write (a race), and says so on the serial port.
void racy_counter(int cpu) {
  for (int i = 0; i < 20; ++i) {
    const u64 v = port().MemRead(kShared, 4);
    port().IoWrite(0x2F8, 1, '0' + cpu);
    port().MemWrite(kShared, 4, v + cpu + 1);
  }
}

struct RunRecord {
  std::string trace;
  u64 digest;
  u64 shared;
};

RunRecord run_racy(u64 seed) {
  Platform p = TestPlatform(4);
  p.seed = seed;
  Machine m(std::move(p));
  m.keep_trace(true);
  FiberBackend b(m);
  EXPECT_EQ(b.run(racy_counter), RunOutcome::Finished);
  return {m.trace(), m.trace_digest(), m.mem_read(0, kShared, 4)};
}

TEST(Fiber, SameSeedGivesAByteIdenticalTrace) {
  for (u64 seed : {0ull, 7ull, 12345ull}) {
    const RunRecord a = run_racy(seed), b = run_racy(seed);
    EXPECT_EQ(a.trace, b.trace) << "seed " << seed;
    EXPECT_EQ(a.digest, b.digest);
    EXPECT_FALSE(a.trace.empty());
  }
}

TEST(Fiber, SeededModeVariesTheInterleaving) {
  const RunRecord fixed = run_racy(0);
  int different = 0;
  for (u64 seed = 1; seed <= 4; ++seed) different += run_racy(seed).trace != fixed.trace;
  EXPECT_GT(different, 0);
}

TEST(Fiber, ProcessorsInterleaveAtSharedAccesses) {
  Platform p = TestPlatform(2);
  Machine m(std::move(p));
  FiberBackend b(m);
  b.run(racy_counter);
  // Round robin at every access: both processors' characters alternate,
  // and the race loses updates (a lone processor would reach 60).
  const std::string out = m.serial_output();
  EXPECT_EQ(out.substr(0, 6), "010101");
  EXPECT_LT(m.mem_read(0, kShared, 4), 60u);
}

TEST(Fiber, StacksLieBelow4GiB) {
  Machine m(TestPlatform(1));
  FiberBackend b(m);
  std::uintptr_t where = ~std::uintptr_t(0);
  b.run([&](int) {
    int local = 0;
    where = reinterpret_cast<std::uintptr_t>(&local);
  });
  EXPECT_LT(where, std::uintptr_t(1) << 32);
}

// A 50-second wait on the counter, as the firmware's delays poll it: time
// jumps once the processor only polls, so the wait costs few accesses.
TEST(Fiber, LongCounterWaitJumpsVirtualTime) {
  Machine m(TestPlatform(2));
  m.keep_trace(true);
  FiberBackend b(m);
  Nanos waited = 0;
  b.run([&](int cpu) {
    if (cpu == 1) {  // the other processor parks on a register nobody writes
      while (port().MemRead(kWindow + 0x4D4, 4) == 0) {
      }
      return;
    }
    const u64 start = port().MemRead(kWindow + 0x2E0, 4);
    const u64 target = 50ull * 1000 * 1000 * 400 / 3;  // 50 s of ticks
    u64 now = start;
    while (now - start < target) now = port().MemRead(kWindow + 0x2E0, 4) | u64(port().MemRead(kWindow + 0x2EC, 4) & 0xFFFF) << 32;
    waited = m.cpu_time(0);
    port().MemWrite(0xFEB20000 + 0x4D4, 4, 1);  // own socket: does not release cpu 1
    port().Halt();
  });
  EXPECT_GE(waited, 50 * kSecond);
  EXPECT_LT(waited, 54 * kSecond);  // a jump overshoots by a bounded fraction
  // cpu 1 then polls alone with nothing left to change it.
  EXPECT_EQ(m.outcome(), RunOutcome::Hang);
  size_t lines = 0;
  for (char c : m.trace()) lines += c == '\n';
  EXPECT_LT(lines, 20000u);
}

TEST(Fiber, HangDetectorReportsWhatEachProcessorPolls) {
  Machine m(TestPlatform(2));
  FiberBackend b(m);
  b.run([](int cpu) {
    // Each waits for the other to set a flag in its own uncore: a deadlock.
    port().MemWrite(kWindow + 0x40E0, 4, 0x8);
    const u32 other = 0x80000000u | u32(255 - (1 - cpu)) << 20 | 4u << 12 | 0xD4;
    while (port().MemRead(other, 4) == 0) {
    }
  });
  ASSERT_EQ(m.outcome(), RunOutcome::Hang);
  const auto status = m.cpu_status();
  ASSERT_EQ(status.size(), 2u);
  for (const CpuStatus& s : status) {
    EXPECT_TRUE(s.polling);
    ASSERT_EQ(s.polled.size(), 1u);
    EXPECT_EQ(s.polled[0].address, 0x80000000u | u32(255 - (1 - s.cpu)) << 20 | 4u << 12 | 0xD4);
  }
  const std::string report = format_report(m, {});
  EXPECT_NE(report.find("HANG"), std::string::npos);
  EXPECT_NE(report.find("reads mem 0x8FF040D4/4 = 0x0"), std::string::npos) << report;
  EXPECT_TRUE(NoViolations(m));
}

TEST(Fiber, AWaitThatEndsInTimeIsNoHang) {
  Machine m(TestPlatform(2));
  FiberBackend b(m);
  b.run([](int cpu) {
    if (cpu == 0) {  // waits for a flag that cpu 1 sets after a delay
      while (port().MemRead(kShared, 4) == 0) {
      }
      return;
    }
    const u64 start = port().MemRead(kWindow + 0x2E0, 4);
    while (port().MemRead(kWindow + 0x2E0, 4) - start < 133334) {  // 1 ms
    }
    port().MemWrite(kShared, 4, 1);
  });
  EXPECT_EQ(m.outcome(), RunOutcome::Finished);
}

TEST(Fiber, StuckCounterWaitIsAHang) {
  Platform p = TestPlatform(1);
  p.sockets[0].counter_stuck = true;
  Machine m(std::move(p));
  FiberBackend b(m);
  b.run([](int) {
    const u64 start = port().MemRead(kWindow + 0x2E0, 4);
    while (port().MemRead(kWindow + 0x2E0, 4) - start < 100) {
    }
  });
  EXPECT_EQ(m.outcome(), RunOutcome::Hang);
}

TEST(Fiber, TimeLimitEndsAnEndlessDelay) {
  Platform p = TestPlatform(1);
  p.time_limit_ns = 10 * kSecond;
  Machine m(std::move(p));
  FiberBackend b(m);
  b.run([](int) {
    for (;;) port().MemRead(kWindow + 0x2E0, 4);
  });
  EXPECT_EQ(m.outcome(), RunOutcome::TimeLimit);
  EXPECT_GE(m.now(), 10 * kSecond);
}

TEST(Fiber, UartThatNeverEmptiesStopsTheWriterInItsWait) {
  Platform p = TestPlatform(1);
  p.uart_stuck = true;
  Machine m(std::move(p));
  FiberBackend b(m);
  b.run([](int) {
    while (!(port().IoRead(0x2FD, 1) & 0x20)) {
    }
    port().IoWrite(0x2F8, 1, 'x');
  });
  EXPECT_EQ(m.outcome(), RunOutcome::Hang);
  EXPECT_EQ(m.serial_output(), "");
  EXPECT_EQ(m.cpu_status()[0].polled.at(0).address, 0x2FDu);
}

TEST(Fiber, HaltStopsOnlyThatProcessor) {
  Machine m(TestPlatform(2));
  FiberBackend b(m);
  b.run([](int cpu) {
    if (cpu == 1) port().Halt();
    port().IoWrite(0x80, 1, 0x55);
  });
  EXPECT_EQ(m.outcome(), RunOutcome::Finished);
  EXPECT_EQ(m.cpu_state(0), CpuState::Finished);
  EXPECT_EQ(m.cpu_state(1), CpuState::Halted);
  ASSERT_EQ(m.port_log().size(), 1u);
  EXPECT_EQ(m.port_log()[0].cpu, 0);
}

TEST(Fiber, AViolationShowsInTheReportAndFailsACleanCheck) {
  Machine m(TestPlatform(1));
  FiberBackend b(m);
  b.run([](int) {
    port().IoWrite(0x80, 1, 1);
    port().IoRead(0x3F8, 1);  // no device at the first serial port
  });
  EXPECT_EQ(m.outcome(), RunOutcome::Finished);
  EXPECT_FALSE(NoViolations(m));
  const std::string report = format_report(m, {});
  EXPECT_NE(report.find("== violations (1)"), std::string::npos);
  EXPECT_NE(report.find("cpu0 io read  0x3F8/1: no device answers the port"), std::string::npos) << report;
}

TEST(Fiber, AnExceptionInFirmwareCodeEndsTheRunAndReachesTheCaller) {
  Machine m(TestPlatform(2));
  FiberBackend b(m);
  EXPECT_THROW(b.run([](int cpu) {
    port().IoWrite(0x80, 1, 1);
    if (cpu == 1) throw std::runtime_error("boom");
    for (;;) port().IoRead(0x80, 1);
  }),
               std::runtime_error);
}

TEST(Fiber, OnlyTheChosenProcessorsRun) {
  Machine m(TestPlatform(3));
  FiberBackend b(m);
  b.run([](int cpu) { port().IoWrite(0x80, 1, cpu); }, {2});
  ASSERT_EQ(m.port_log().size(), 1u);
  EXPECT_EQ(m.port_log()[0].cpu, 2);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// Pass 1: socket 0 marks an uncore scratch register and CMOS, then resets
// the platform with `reset_value`; pass 2 reports what survived.
struct ResetRun {
  std::vector<u32> checkpoints;  // port 0x80 values in order
  int passes;
  std::vector<ResetRecord> resets;
  bool writer_continued = false;
};

ResetRun run_reset(u8 reset_value, bool full_reset_power_cycle = true) {
  Platform p = TestPlatform(2);
  p.full_reset_power_cycle = full_reset_power_cycle;
  Machine m(std::move(p));
  FiberBackend b(m);
  ResetRun r;
  b.run([&](int cpu) {
    port().IoWrite(0x72, 1, 0x40);
    const u32 pass = port().IoRead(0x73, 1);
    port().IoWrite(0x80, 1, 0x10 * (pass + 1) + cpu);
    if (cpu != 0) return;
    if (pass == 0) {
      port().MemWrite(kWindow + 0x4D4, 4, 0xA5);
      port().IoWrite(0x72, 1, 0x40);
      port().IoWrite(0x73, 1, 1);
      port().IoWrite(0xCF9, 1, reset_value);
      r.writer_continued = true;
      return;
    }
    port().IoWrite(0x80, 1, static_cast<u32>(port().MemRead(kWindow + 0x4D4, 4)));
  });
  EXPECT_EQ(m.outcome(), RunOutcome::Finished);
  EXPECT_TRUE(NoViolations(m));
  for (const PortEvent& e : m.port_log()) r.checkpoints.push_back(e.value);
  r.passes = m.pass();
  r.resets = m.resets();
  return r;
}

TEST(Fiber, ResetRestartsEveryProcessorAndNeverReturnsToTheWriter) {
  struct Case {
    u8 value;
    bool full_power_cycle;
    ResetKind kind;
    u32 scratch_after;  // the uncore scratch register in pass 2
  } cases[] = {
      {0x06, true, ResetKind::Warm, 0xA5},     // keeps power: uncore state survives
      {0x0E, true, ResetKind::PowerOn, 0x00},  // power cycle: only CMOS survives
      {0x0E, false, ResetKind::Warm, 0xA5},    // configured as a warm reset
  };
  for (const Case& c : cases) {
    const ResetRun r = run_reset(c.value, c.full_power_cycle);
    EXPECT_FALSE(r.writer_continued);
    EXPECT_EQ(r.passes, 2);
    ASSERT_EQ(r.resets.size(), 1u);
    EXPECT_EQ(r.resets[0].cpu, 0);
    EXPECT_EQ(r.resets[0].kind, c.kind);
    EXPECT_EQ(r.resets[0].pass, 1);
    // Pass 1 on both sockets, pass 2 (CMOS said so) on both, then the scratch.
    ASSERT_EQ(r.checkpoints.size(), 5u) << int(c.value);
    EXPECT_EQ(r.checkpoints[0], 0x10u);
    EXPECT_EQ(r.checkpoints[1], 0x11u);
    EXPECT_EQ(r.checkpoints[2], 0x20u);
    EXPECT_EQ(r.checkpoints[3], 0x21u);
    EXPECT_EQ(r.checkpoints[4], c.scratch_after) << int(c.value);
  }
}

TEST(Fiber, WriteWithoutTheResetBitIsStorage) {
  Machine m(TestPlatform(1));
  FiberBackend b(m);
  b.run([](int) {
    port().IoWrite(0xCF9, 1, 0x02);
    port().IoWrite(0x80, 1, port().IoRead(0xCF9, 1));
  });
  EXPECT_TRUE(m.resets().empty());
  ASSERT_EQ(m.port_log().size(), 1u);
  EXPECT_EQ(m.port_log()[0].value, 0x02u);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// A device that answers a write some time later (as a handshake register
// does): a processor polling for it waits in virtual time, not in a hang.
TEST(Fiber, PollingForAScheduledModelEventJumpsToIt) {
  Machine m(TestPlatform(1));
  Uncore* u = m.uncore(0);
  u->regs().on_write(0x480, [&m, u](Access& a, u32, u32 merged) {
    if (merged & 0x100) m.schedule(a.time + 3 * kMillisecond, [u] { u->regs().poke(0x480, u->regs().peek(0x480) | 0xF8); });
    return merged;
  });
  FiberBackend b(m);
  Nanos seen_at = 0;
  b.run([&](int) {
    port().MemWrite(kWindow + 0x480, 4, 0x100);
    while ((port().MemRead(kWindow + 0x480, 4) & 0xFF) != 0xF8) {
    }
    seen_at = m.cpu_time(0);
  });
  EXPECT_EQ(m.outcome(), RunOutcome::Finished);
  EXPECT_GE(seen_at, 3 * kMillisecond);
  EXPECT_LT(seen_at, 3 * kMillisecond + 10 * kMicrosecond);
}

}  // namespace
}  // namespace sim
