// Stress scheduling: accesses to the command pipe and semaphore registers
// wait a random time drawn from the seed, so that the sockets' accesses
// land in orders that time-ordered scheduling never produces. Firmware
// here is written straight against the access layer's port.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Checks.h"
#include "fiber/FiberBackend.h"
#include "frame/HostPort.h"
#include "model/devices/Uncore.h"

namespace sim {
namespace {

constexpr u32 kMmcfg = 0x80000000;  // uncore 0x40E0 = 8
// Socket 0's pipe data register (uncore 0x4AC: bus 255, device 0,
// function 4) and a scratch register beside it that is not part of the pipe.
constexpr u32 kPipeData = kMmcfg | (0xFFu << 20) | (4u << 12) | 0xAC;
constexpr u32 kScratch = kMmcfg | (0xFFu << 20) | (4u << 12) | 0xC4;
constexpr int kWrites = 12;

sillet::HostPort& port() { return sillet::ActiveHostPort(); }

struct Landed {
  int cpu;
  u32 value;
  bool operator==(const Landed&) const = default;
};

struct StressRun {
  std::vector<Landed> order;  // writes to the pipe data register as they landed
  u32 last = 0;               // the register at the end
  std::string trace;
  u64 digest = 0;
  u64 delays = 0;
  Nanos end = 0;
  RunOutcome outcome = RunOutcome::Running;
  size_t violations = 0;
};

// Both processors write kWrites tagged values to socket 0's pipe data
// register; processor 1 reads it after each of its writes.
StressRun RunWriters(bool stress, u64 seed, const std::string& target = "pipe") {
  Platform p = TestPlatform(2);
  p.seed = seed;
  p.stress = stress;
  Machine m(std::move(p));
  for (int s = 0; s < 2; ++s) m.uncore(s)->regs().poke(0x40E0, 0x8);
  m.keep_trace(true);
  StressRun r;
  const u32 address = target == "pipe" ? kPipeData : kScratch;
  const u16 reg = target == "pipe" ? 0x4AC : 0x4C4;
  m.uncore(0)->regs().on_write(reg, [&r](Access& a, u32, u32 merged) {
    r.order.push_back({a.cpu, merged});
    return merged;
  });
  FiberBackend b(m);
  r.outcome = b.run([&](int cpu) {
    for (int i = 0; i < kWrites; ++i) {
      port().MemWrite(address, 4, (u32(cpu) << 8) | u32(i));
      if (cpu == 1) port().MemRead(address, 4);
    }
  });
  r.last = m.uncore(0)->regs().peek(reg);
  r.trace = m.trace();
  r.digest = m.trace_digest();
  r.delays = m.stress_delays();
  r.end = m.now();
  r.violations = m.violations().size();
  return r;
}

// The order in which the two processors' writes landed, as "0101...".
std::string Writers(const StressRun& r) {
  std::string out;
  for (const Landed& l : r.order) out += char('0' + l.cpu);
  return out;
}

TEST(Stress, ReordersTheProcessorsPipeAccesses) {
  for (u64 seed : {0ull, 3ull}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const StressRun plain = RunWriters(false, seed);
    ASSERT_EQ(plain.outcome, RunOutcome::Finished);
    EXPECT_EQ(plain.delays, 0u);
    int reordered = 0;
    for (u64 s = seed; s < seed + 8; ++s) {
      const StressRun stressed = RunWriters(true, s);
      ASSERT_EQ(stressed.outcome, RunOutcome::Finished);
      EXPECT_EQ(stressed.violations, 0u);
      // Every write landed, each processor's own writes in program order,
      // and the register holds the write that landed last.
      ASSERT_EQ(stressed.order.size(), 2u * kWrites);
      int next[2] = {0, 0};
      for (const Landed& l : stressed.order) EXPECT_EQ(l.value, (u32(l.cpu) << 8) | u32(next[l.cpu]++));
      EXPECT_EQ(stressed.last, stressed.order.back().value);
      EXPECT_EQ(stressed.delays, 3u * kWrites);
      reordered += Writers(stressed) != Writers(plain);
    }
    EXPECT_GT(reordered, 0) << "plain order " << Writers(plain);
  }
}

TEST(Stress, SameDescriptionAndSeedGiveTheSameTrace) {
  for (u64 seed : {0ull, 5ull, 99ull}) {
    const StressRun a = RunWriters(true, seed), b = RunWriters(true, seed);
    EXPECT_EQ(a.trace, b.trace) << "seed " << seed;
    EXPECT_EQ(a.digest, b.digest);
    EXPECT_EQ(a.order, b.order);
  }
  EXPECT_NE(RunWriters(true, 5).trace, RunWriters(true, 6).trace);
  EXPECT_NE(RunWriters(true, 5).trace, RunWriters(false, 5).trace);
}

// Registers outside the pipe and the semaphores keep their plain timing.
TEST(Stress, OtherRegistersAreNotDelayed) {
  const StressRun plain = RunWriters(false, 4, "scratch"), stressed = RunWriters(true, 4, "scratch");
  EXPECT_EQ(stressed.delays, 0u);
  EXPECT_EQ(plain.trace, stressed.trace);
  EXPECT_EQ(plain.end, stressed.end);
}

TEST(Stress, DescriptionKeys) {
  const std::string head = R"({"sockets": [{"socket": 0}], "timing": )";
  const Platform off = parse_platform(head + R"({"access_ns": 100}})", "t.json");
  EXPECT_FALSE(off.stress);
  const Platform on = parse_platform(head + R"({"stress": true, "stress_max_us": 40}})", "t.json");
  EXPECT_TRUE(on.stress);
  EXPECT_EQ(on.stress_max_ns, 40 * kMicrosecond);
  EXPECT_EQ(parse_platform(head + R"({"stress": true}})", "t.json").stress_max_ns, 300 * kMicrosecond);
  const std::pair<const char*, const char*> bad[] = {
      {R"({"stress": 1}})", "timing.stress: expected true or false"},
      {R"({"stress_max_us": 2000000}})", "timing.stress_max_us: value out of range"},
      {R"({"stres": true}})", "unknown key \"stres\""},
  };
  for (const auto& [text, expected] : bad) {
    try {
      parse_platform(head + text, "bad.json");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const PlatformError& e) {
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace sim
