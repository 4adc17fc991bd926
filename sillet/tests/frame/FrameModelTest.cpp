// The frame services running on the server model through the host fibers:
// what the UART captured, what the VGA page shows, which registers of which
// socket were reached, and how much virtual time the delays took.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Checks.h"
#include "fiber/FiberBackend.h"
#include "frame/Access.h"
#include "frame/Console.h"
#include "frame/Fatal.h"
#include "frame/Print.h"
#include "frame/Progress.h"
#include "frame/Registers.h"
#include "frame/Timer.h"
#include "model/devices/VgaMemory.h"

namespace {
sillet::u32 memoryStopCode = 0;
}

namespace sillet {
// The memory stage's stop, reduced to what these tests look at.
void AssertOnError(u32 code) {
  memoryStopCode = code;
  HaltForever();
}
}  // namespace sillet

namespace {

using namespace sillet;
using sim::Machine;
using sim::Platform;
using sim::RunOutcome;

constexpr u32 kWindow = 0xFEB20000;

Machine& CurrentMachine() { return sim::FiberBackend::active()->machine(); }
sim::Nanos Now() { return CurrentMachine().cpu_time(sim::FiberBackend::active()->current_cpu()); }

// Runs body as firmware on socket 0's processor alone.
RunOutcome RunOnSocket0(Machine& m, const std::function<void()>& body) {
  sim::FiberBackend backend(m);
  return backend.run([&](int) { body(); }, {0});
}

void EnableMmcfg() { LocalCsrWrite32(MMCFG_BASE_REGISTER, 0x8); }

// ---------------------------------------------------------------- print

struct FormatCase {
  const char* format;
  std::vector<u32> args;
  std::string expected;  // as the UART captured it
};

TEST(FrameOnModel, FormatEngineAsTheUartCapturesIt) {
  static const char kText[] = "text";
  static const char kLines[] = "x\ny";
  const u32 text = AddressOf(kText);
  const std::vector<FormatCase> cases = {
      {"plain", {}, "plain"},
      {"%08x", {0x1A2B}, "00001A2B"},
      {"%x", {0xABCDEF}, "ABCDEF"},
      {"%X|%p", {0xbeef, 0xa}, "BEEF|A"},
      {"%d", {0xFFFFFFFF}, "-1"},
      {"%i", {0x80000000}, "-2147483648"},
      {"%u", {0xFFFFFFFF}, "4294967295"},
      {"%+u", {5}, "+5"},
      {"%+x", {0x1F}, "+1F"},
      {"%+d", {0xFFFFFFFE}, "-2"},
      {"%,d", {1234567}, "1,234,567"},
      {"%,x", {0x12345678}, "1234,5678"},
      {"%,d", {123}, "123"},
      {"%,d", {123456}, "123,456"},
      {"%,d", {0xFFFFF2E2}, "-3,358"},
      {"%-5d", {7}, "7"},
      {"%-08x", {0xA}, "A"},
      {"%*d", {4, 9}, "   9"},
      {"%0*x", {4, 0xB}, "x"},          // after '0' only digits make a width
      {"%05d", {0xFFFFFFD6}, "00-42"},  // padding stands in front of the sign
      {"%5d", {0xFFFFFFD6}, "  -42"},
      {"%+05d", {42}, "00+42"},
      {"%012,d", {1234567}, "0001,234,567"},
      {"%d", {0}, "0"},
      {"%4x", {0}, "   0"},
      {"% d", {3}, "3"},
      {"%10s!", {text}, "text!"},       // no padding for texts
      {"%-s %+s", {text, text}, "text text"},
      {"%c%c%c", {'o', 0x4B00 | 'k', '!'}, "ok!"},
      {"%q%d", {7}, "7"},               // unknown conversion consumes nothing
      {"100%%", {}, "100"},             // no escape: both signs vanish
      {"end%", {1}, "end"},             // '%' last ends the message
      {"end%08", {1}, "end"},           // so does the end inside a conversion
      {"a\nb", {}, "a\r\nb"},
      {"%s", {AddressOf(kLines)}, "x\ny"},  // only the format text gets CRs
      {"%c", {'\n'}, "\n"},
      {"%d %d", {1}, "1 0"},            // missing slots read as 0
      {"%160d", {1}, std::string(159, ' ') + "1"},
      {"%200d", {1}, std::string(159, ' ') + "1"},  // wider than supported: cut
  };
  Platform p = sim::TestPlatform(1);
  Machine m(std::move(p));
  std::vector<std::string> captured;
  std::vector<u32> counts;
  RunOnSocket0(m, [&] {
    for (const auto& c : cases) {
      const size_t before = CurrentMachine().serial_output().size();
      counts.push_back(PrintSerialMessageArgs(0, c.format, c.args.data(), static_cast<u32>(c.args.size())));
      captured.push_back(CurrentMachine().serial_output().substr(before));
    }
  });
  ASSERT_EQ(captured.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(captured[i], cases[i].expected) << "format \"" << cases[i].format << "\"";
    EXPECT_EQ(counts[i], captured[i].size()) << "format \"" << cases[i].format << "\"";
  }
  EXPECT_TRUE(sim::NoViolations(m));
}

TEST(FrameOnModel, DebugMessagesFollowTheExecutingSocketsMask) {
  Machine m(sim::TestPlatform(2));
  m.mem_write(1, kWindow + DebugMaskRegister, 4, QPI_DEBUG_LEVEL);  // another socket's mask
  m.mem_write(0, kWindow + DebugMaskRegister, 4, 0x00FFFFFF);
  RunOnSocket0(m, [&] {
    PrintDebugMessage(QPI_DEBUG_LEVEL, "hidden %d\n", 1);
    LocalCsrWrite32(DebugMaskRegister, QPI_DEBUG_LEVEL | 0x1);
    PrintDebugMessage(QPI_DEBUG_LEVEL, "\n\n %s: %u   %s ", ".\\QpiRc\\QpiLib", 1505u, "FALSE");
    PrintDebugMessage(0x02000000, "other level");
  });
  EXPECT_EQ(m.serial_output(), "\r\n\r\n .\\QpiRc\\QpiLib: 1505   FALSE ");
  EXPECT_TRUE(sim::NoViolations(m));
}

TEST(FrameOnModel, SerialWaitsForTheTransmitterWithoutALimit) {
  Platform p = sim::TestPlatform(1);
  p.uart_stuck = true;
  Machine m(std::move(p));
  EXPECT_EQ(RunOnSocket0(m, [] { PrintSerialMessage(0, "lost"); }), RunOutcome::Hang);
  EXPECT_EQ(m.serial_output(), "");
  const auto status = m.cpu_status();
  ASSERT_FALSE(status.empty());
  ASSERT_EQ(status[0].polled.size(), 1u);
  EXPECT_EQ(status[0].polled[0].address, 0x2FDu);
}

// ---------------------------------------------------------------- console

TEST(FrameOnModel, ConsoleScrollsAndKeepsItsStateBehindThePage) {
  Machine m(sim::TestPlatform(1));
  RunOnSocket0(m, [] {
    ConsoleClear();
    for (int line = 0; line < 30; ++line) PrintConsoleMessage("line %d\n", line);
    ConsoleSetAttribute(0x1E);
    ConsoleSetCursor(79, 24);
    PrintConsoleMessage("!");
  });
  // 30 lines and a scroll for the '!' at the bottom right: line 7 is on top.
  std::vector<std::string> rows;
  std::string text = m.vga_text(), row;
  for (char c : text) {
    if (c == '\n') {
      rows.push_back(row);
      row.clear();
    } else {
      row.push_back(c);
    }
  }
  rows.push_back(row);
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[0], "line 7");
  EXPECT_EQ(rows[22], "line 29");
  EXPECT_EQ(rows[23], std::string(79, ' ') + "!");
  EXPECT_EQ(rows[24], "");
  auto* vga = m.find_device<sim::VgaMemory>();
  ASSERT_NE(vga, nullptr);
  EXPECT_EQ(vga->cursor(), 3840u);
  EXPECT_EQ(vga->attribute(), 0x1E);
  EXPECT_EQ(vga->attribute_at(23, 79), 0x1E);
  // The blanked last row keeps the attributes it had, the '!' one included.
  EXPECT_EQ(vga->attribute_at(24, 79), 0x1E);
  EXPECT_EQ(vga->attribute_at(24, 0), 0x07);
  EXPECT_TRUE(sim::NoViolations(m));
}

// ---------------------------------------------------------------- fatal stop

TEST(FrameOnModel, QpiFatalStopShowsItsTextsSignalsAndHalts) {
  Machine m(sim::TestPlatform(1));
  RunOnSocket0(m, [] {
    EnableMmcfg();
    LocalCsrWrite32(DebugMaskRegister, QPI_DEBUG_LEVEL);
    ConsoleSetCursor(10, 10);
    QpiFatalStop(".\\QpiRc\\QpiMain", 321, "SocketCount <= 4");
  });
  EXPECT_EQ(m.cpu_state(0), sim::CpuState::Halted);
  EXPECT_EQ(m.serial_output(), "\r\n\r\n .\\QpiRc\\QpiMain: 321   SocketCount <= 4 ");
  EXPECT_EQ(m.vga_text().substr(0, 59), "Error initializing QuickPath Interconnect.\n\nSystem Halted.\n");
  auto* vga = m.find_device<sim::VgaMemory>();
  ASSERT_NE(vga, nullptr);
  EXPECT_EQ(vga->attribute_at(2, 0), 0x96);
  // 101 status codes half a second apart, then the halt.
  std::vector<sim::Nanos> times;
  for (const auto& e : m.port_log()) {
    if (e.port != StatusPort) continue;
    EXPECT_EQ(e.value, STATUS_QPI_FAILURE);
    times.push_back(e.time);
  }
  ASSERT_EQ(times.size(), 101u);
  EXPECT_GE(times.back() - times.front(), 50 * sim::kSecond);
  EXPECT_GE(m.cpu_time(0) - times.front(), 50 * sim::kSecond + 500 * sim::kMillisecond);
  // The VGA register ports are not modelled yet; nothing else may go astray.
  for (const auto& v : m.violations()) {
    EXPECT_TRUE(v.space == sim::Space::Io && v.address >= 0x3C0 && v.address <= 0x3DF)
        << sim::format_violations(m);
  }
}

// ---------------------------------------------------------------- registers

TEST(FrameOnModel, CsrAccessReachesTheNamedSocketsRegister) {
  Machine m(sim::TestPlatform(4));
  m.mem_write(2, kWindow + 0x4D8, 4, 0xCAFEF00D);
  m.mem_write(0, kWindow + (7 << 11 | 0x44), 4, 0x70000044);  // device 7
  m.mem_write(0, kWindow + (6 << 11 | 0x44), 4, 0x60000044);  // device 6
  u32 read[4] = {};
  RunOnSocket0(m, [&] {
    EnableMmcfg();
    read[0] = CsrRead32(2, 0, 0, 0x4D8);
    read[1] = CsrRead32(0, 6, 1, 0x2844);
    read[2] = CsrRead32(0, 7, 1, 0x2844);
    read[3] = CsrWrite32(3, 0, 0, 0x4D8, 0x1234);
  });
  EXPECT_EQ(read[0], 0xCAFEF00Du);
  EXPECT_EQ(read[1], 0x70000044u);
  EXPECT_EQ(read[2], 0x60000044u);
  EXPECT_EQ(read[3], 0u);
  EXPECT_EQ(m.mem_read(3, kWindow + 0x4D8, 4), 0x1234u);
  EXPECT_TRUE(sim::NoViolations(m));
}

TEST(FrameOnModel, MissingMmcfgBaseTouchesNothing) {
  Machine m(sim::TestPlatform(2));
  m.mem_write(1, kWindow + 0x4D8, 4, 0x77);
  std::vector<u32> got;
  RunOnSocket0(m, [&] {
    LocalCsrWrite32(MMCFG_BASE_REGISTER, 0xFFFFFFF0);  // only bits 3-0 count
    got.push_back(PciCfgRead8(PciAddress(0, 20, 1, 0x90)));
    got.push_back(PciCfgRead16(PciAddress(0, 20, 1, 0x90)));
    got.push_back(PciCfgRead32(PciAddress(0, 20, 1, 0x90)));
    PciCfgWrite32(PciAddress(0, 20, 1, 0x90), 1);
    got.push_back(CsrRead32(1, 0, 0, 0x4D8));
    got.push_back(CsrWrite32(1, 0, 0, 0x4D8, 0));
    got.push_back(static_cast<u32>(GetCsrAddress(1, 0, 0, 0x4D8)));
  });
  EXPECT_EQ(got, (std::vector<u32>{0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0}));
  EXPECT_EQ(m.mem_read(1, kWindow + 0x4D8, 4), 0x77u);
  EXPECT_TRUE(sim::NoViolations(m));  // no access went anywhere
}

TEST(FrameOnModel, SocketListSkipsASocketThatAnswersWithAnotherId) {
  Platform p = sim::TestPlatform(4);
  p.sockets[1].uncore[0x060] = 0x3;  // socket 1 claims to be socket 3
  Machine m(std::move(p));
  u16 list[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
  u32 count = 0;
  u8 sbsp = 0xFF;
  RunOnSocket0(m, [&] {
    EnableMmcfg();
    LocalCsrWrite32(SocketInfoRegister, 0x0002000F);
    sbsp = GetSbspSocketId();
    GetSystemCpuSocketList(list, &count);
  });
  EXPECT_EQ(sbsp, 2);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::vector<u16>(list, list + 4), (std::vector<u16>{0, 2, 3, 0xEEEE}));
  EXPECT_TRUE(sim::NoViolations(m));
}

TEST(FrameOnModel, NoSocketAtAllStopsTheMemoryStage) {
  Machine m(sim::TestPlatform(1));
  memoryStopCode = 0;
  RunOnSocket0(m, [&] {
    EnableMmcfg();
    LocalCsrWrite32(SocketInfoRegister, 0x2);  // socket 1 present, but not there
    u16 list[4];
    u32 count;
    GetSystemCpuSocketList(list, &count);
  });
  EXPECT_EQ(memoryStopCode, 0x40F1u);
  EXPECT_EQ(m.cpu_state(0), sim::CpuState::Halted);
}

// ---------------------------------------------------------------- time

// Waits poll the counter and the model jumps time ahead while they do, so
// a wait may overshoot a little; it must never end early.
sim::Nanos Slack(sim::Nanos wait) { return wait / 10 + 10 * sim::kMicrosecond; }

struct DelayRun {
  RunOutcome outcome;
  sim::Nanos elapsed;
  sim::u64 accesses;  // of the whole run
};

DelayRun TimeDelay(Platform p, const std::function<void()>& delay) {
  Machine m(std::move(p));
  sim::Nanos start = 0, end = 0;
  RunOutcome outcome = RunOnSocket0(m, [&] {
    EnableMmcfg();
    start = Now();
    delay();
    end = Now();
  });
  return {outcome, end - start, m.access_count()};
}

TEST(FrameOnModel, DelaysTakeTheirVirtualTime) {
  using namespace sim;
  struct Case {
    const char* name;
    std::function<void()> delay;
    Nanos at_least;
  };
  const Case cases[] = {
      {"stall 0", [] { QpiStallMicroseconds(0); }, 0},
      {"delay 0", [] { MicroSecondDelay(nullptr, 0); }, 0},
      {"stall 100 us", [] { QpiStallMicroseconds(100); }, 100 * kMicrosecond},
      {"delay 100 us", [] { MicroSecondDelay(nullptr, 100); }, 100 * kMicrosecond},
      // Beyond a 32-bit tick count: neither wait may end early.
      {"stall 40 s", [] { QpiStallMicroseconds(40000000); }, 40 * kSecond},
      {"delay 50 s", [] { MicroSecondDelay(nullptr, 50000000); }, 50 * kSecond},
  };
  for (const auto& c : cases) {
    const DelayRun run = TimeDelay(sim::TestPlatform(1), c.delay);
    EXPECT_EQ(run.outcome, RunOutcome::Finished) << c.name;
    EXPECT_GE(run.elapsed, c.at_least) << c.name;
    if (c.at_least == 0) EXPECT_EQ(run.elapsed, 0) << c.name << ": no counter read at all";
    EXPECT_LT(run.elapsed, c.at_least + Slack(c.at_least)) << c.name;
    // Long waits jump ahead in virtual time instead of reading the counter
    // at every step of 100 ns (about 140 million reads for 50 s): each read
    // of a socket's counter also reads the MMCFG base, which must not look
    // like the turn of a polling loop. About a million is the pace now.
    EXPECT_LT(run.accesses, 5000000u) << c.name;
  }
}

TEST(FrameOnModel, QpiStallCountsACounterWrapAsAShortStep) {
  Platform p = sim::TestPlatform(1);
  p.sockets[0].counter_start = (sim::u64(1) << 48) - 2000;  // wraps 15 us in
  const DelayRun run = TimeDelay(std::move(p), [] { QpiStallMicroseconds(100); });
  EXPECT_EQ(run.outcome, RunOutcome::Finished);
  EXPECT_GE(run.elapsed, 100 * sim::kMicrosecond);
  EXPECT_LT(run.elapsed, 100 * sim::kMicrosecond + Slack(100 * sim::kMicrosecond));
}

TEST(FrameOnModel, MemoryDelayUsesTheContextsSocketCounter) {
  // Socket 1's counter is stuck: a delay on it never ends, one on socket 0 does.
  Platform p = sim::TestPlatform(2);
  p.sockets[1].counter_stuck = true;
  const u8 socket0[4] = {0, 0, 0, 0}, socket1[4] = {0, 0, 1, 0};
  EXPECT_EQ(TimeDelay(p, [&] { MicroSecondDelay(socket0, 10); }).outcome, RunOutcome::Finished);
  EXPECT_EQ(TimeDelay(p, [&] { MicroSecondDelay(socket1, 10); }).outcome, RunOutcome::Hang);
}

TEST(FrameOnModel, ElapsedMicrosecondsOnTheUncoreCounter) {
  Machine m(sim::TestPlatform(1));
  u64 elapsed = 0;
  sim::Nanos before = 0, after = 0;
  RunOnSocket0(m, [&] {
    EnableMmcfg();
    const u64 start = ReadUncoreClock(0);
    before = Now();
    MicroSecondDelay(nullptr, 2500);
    after = Now();
    elapsed = ElapsedMicroseconds(nullptr, start);
  });
  EXPECT_GE(elapsed, 2500u);
  // The counter agrees with virtual time to within the few accesses around it.
  const auto waited = static_cast<u64>((after - before) / sim::kMicrosecond);
  EXPECT_LE(elapsed - waited, 2u) << "virtual time waited: " << waited << " us";
}

TEST(FrameOnModel, AStuckCounterHoldsTheStall) {
  Platform p = sim::TestPlatform(1);
  p.sockets[0].counter_stuck = true;
  Machine m(std::move(p));
  EXPECT_EQ(RunOnSocket0(m, [] { QpiStallMicroseconds(10); }), RunOutcome::Hang);
  const auto status = m.cpu_status();
  ASSERT_FALSE(status.empty());
  bool pollsCounter = false;
  for (const auto& t : status[0].polled) pollsCounter |= t.address == kWindow + 0x2E0;
  EXPECT_TRUE(pollsCounter);
}

}  // namespace
