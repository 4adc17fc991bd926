// The host firmware's boot flow on the emulator: the real image from the
// reset vector on every socket, then ModuleEntry 0 on the elected
// processor after every reset, 1 with the kept block, and command -1 to
// the parked processors; the start-up path's own call as the other way;
// the QuickPath fatal stop; and the same boots on the fibers, compared.
// Everything is judged by what the model saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "emu/EmuHostFirmware.h"
#include "emu/RunBoot.h"
#include "frame/HostParm.h"
#include "model/devices/Chipset.h"
#include "model/devices/LegacyIoh.h"

namespace sim {
namespace {

constexpr u32 kHostParmSaved = 0x0010BCB8;
constexpr u32 kProgressQpi = 0x51496E69;     // Q I n i
constexpr u32 kProgressMemory = 0x4D496E69;  // M I n i
constexpr u32 kProgressBadMode = 0x78524320;
constexpr u8 kPostStartupDone = 0x0F;
constexpr u16 kGpioLevel2 = 0x8B8;
constexpr u32 kMemoryPlatformPulse = 0xFu << 2;
constexpr u32 kCpuidModel13 = 0x206D7;

// Every socket reports a processor model the stage refuses.
void Model13(Platform& p) {
  for (ProcessorDesc& s : p.sockets) s.cpuid[1][0] = kCpuidModel13;
}

Platform Default(u64 seed = 0) {
  Platform p = load_platform(default_platform_path());
  p.seed = seed;
  return p;
}

// Four sockets in a ring, each with a link to the legacy IOH's socket.
Platform FourSocketRing() {
  return load_platform(default_platform_path().substr(0, default_platform_path().rfind('/')) +
                       "/fabric-4s-ring.json");
}

// Two sockets, crossed links, memory on each.
Platform TwoSockets() {
  return load_platform(default_platform_path().substr(0, default_platform_path().rfind('/')) +
                       "/fabric-2s-crossed.json");
}

std::string Describe(const BootRun& run) {
  std::string text;
  for (const auto& f : run.faults) text += f + "\n";
  for (const Violation& v : run.machine->violations())
    text += "cpu" + std::to_string(v.cpu) + " " + v.what + " @" + std::to_string(v.address) + "\n";
  return text;
}

std::vector<u32> Writes(const Machine& m, u16 port, int cpu = -1) {
  std::vector<u32> out;
  for (const PortEvent& e : m.port_log())
    if (e.port == port && (cpu < 0 || e.cpu == cpu)) out.push_back(e.value);
  return out;
}

// The socket whose ballot the model's election latch kept.
int ElectedSocket(const Machine& m) {
  const auto latch = m.find_device<LegacyIoh>()->election();
  if (!latch) return -1;
  for (const ProcessorDesc& p : m.platform().sockets)
    if (p.apic_id * 2 + 1 == *latch) return p.socket;
  return -1;
}

TEST(EmuHostBoot, ModeZeroOnEveryPassThenModeOneWithTheKeptBlock) {
  // The memory platform register holds something the mode-1 preparation
  // must clear.
  BootOptions options;
  options.prepare = [](Machine& m) { m.find_device<LegacyIoh>()->poke(0, 20, 1, 0xB8, 0x5A5A); };
  const BootRun run = RunBoot(FourSocketRing(), BootBackend::Emu, options);
  const Machine& m = *run.machine;
  ASSERT_EQ(run.outcome, RunOutcome::Finished) << Describe(run);
  EXPECT_TRUE(run.faults.empty()) << Describe(run);
  EXPECT_TRUE(m.violations().empty()) << Describe(run);

  // Every pass before the last ended in a platform reset; the host called
  // mode 0 once per pass and it returned on the last one only.
  ASSERT_GE(m.resets().size(), 1u);
  EXPECT_EQ(run.record.mode0_calls, static_cast<int>(m.resets().size()) + 1);
  EXPECT_EQ(run.record.mode0_returns, 1);
  ASSERT_EQ(run.record.passes.size(), m.resets().size() + 1);
  EXPECT_EQ(run.record.passes.front().path, 8);
  EXPECT_EQ(run.record.passes.back().path, 2);
  EXPECT_TRUE(run.record.passes.back().mode0_returned);
  std::vector<u32> starts;
  for (u32 code : Writes(m, 0xE8, run.record.sbsp_cpu))
    if (code == kProgressQpi || code == kProgressMemory) starts.push_back(code);
  std::vector<u32> expected(run.record.mode0_calls, kProgressQpi);
  expected.push_back(kProgressMemory);
  EXPECT_EQ(starts, expected) << "the entry's start codes: Q I n i on every pass, then M I n i";
  // The host took over where the start-up path returned: the image's own
  // call of the entry never happened.
  const auto posts = Writes(m, 0x80);
  EXPECT_EQ(std::count(posts.begin(), posts.end(), kPostStartupDone), 0);
  EXPECT_EQ(std::count(posts.begin(), posts.end(), kProgressBadMode), 0);

  // The elected processor is the one the model's latch kept, and the block
  // names it; mode 1 saved the block the host kept into system memory.
  const int sbsp = m.socket_of(run.record.sbsp_cpu);
  EXPECT_EQ(sbsp, ElectedSocket(m));
  const auto& block = *reinterpret_cast<const sillet::HostParm*>(run.record.block.data());
  EXPECT_EQ(block.SbspId, sbsp);
  EXPECT_EQ(block.MmcfgBase, 0x80000000u);
  std::array<u8, boot::kHostParmSize> saved{};
  const_cast<Machine&>(m).mem_read_block(run.record.sbsp_cpu, kHostParmSaved, saved.data(), saved.size());
  EXPECT_EQ(saved, run.record.block);
  EXPECT_TRUE(run.record.mode1_returned);

  // Every other socket was parked and ended by command -1 (the memory
  // stage sends it at the end of the memory map): halted, out of
  // no-eviction mode, and the host found it so.
  std::vector<int> others;
  for (const ProcessorDesc& p : m.platform().sockets)
    if (p.socket != sbsp) others.push_back(p.socket);
  EXPECT_TRUE(run.record.parked_sockets.empty());
  EXPECT_EQ(run.record.halted_before_end, others);
  for (int s : others) {
    const int cpu = m.cpu_of_socket(s);
    EXPECT_EQ(m.cpu_state(cpu), CpuState::Halted) << "socket " << s;
    EXPECT_EQ(const_cast<Machine&>(m).msr_read(cpu, 0x2E0) & 3, 0u) << "socket " << s;
  }
  EXPECT_EQ(m.cpu_state(run.record.sbsp_cpu), CpuState::Finished);

  // Mode 1 prepared the memory platform: a pulse on GPIO 34-37 and the
  // IOH's register cleared.
  const Chipset* chipset = m.find_device<Chipset>();
  std::vector<u32> levels;
  for (const auto& w : chipset->gpio_log())
    if (w.port == kGpioLevel2) levels.push_back(w.value & kMemoryPlatformPulse);
  const u32 pulse[] = {kMemoryPlatformPulse, 0};
  EXPECT_NE(std::search(levels.begin(), levels.end(), std::begin(pulse), std::end(pulse)), levels.end());
  EXPECT_EQ(m.find_device<LegacyIoh>()->peek(0, 20, 1, 0xB8), 0u);
  EXPECT_NE(m.vga_text().find("Configuring Memory. Please Wait..."), std::string::npos);
}

TEST(EmuHostBoot, StartupPathOwnCallStillStopsInTheEntry) {
  BootOptions options;
  options.scenario = BootScenario::StartupOnly;
  const BootRun run = RunBoot(Default(), BootBackend::Emu, options);
  const Machine& m = *run.machine;
  EXPECT_EQ(run.outcome, RunOutcome::Finished) << Describe(run);
  EXPECT_TRUE(run.faults.empty()) << Describe(run);
  EXPECT_TRUE(m.violations().empty()) << Describe(run);
  // The elected processor writes 0x0F, calls the entry with 0x20000 and
  // stops there; no stage ran.
  const int cpu = m.cpu_of_socket(ElectedSocket(m));
  ASSERT_GE(cpu, 0);
  const auto posts = Writes(m, 0x80, cpu);
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.back(), kPostStartupDone);
  EXPECT_EQ(Writes(m, 0xE8), std::vector<u32>{kProgressBadMode});
  EXPECT_TRUE(m.resets().empty());
  EXPECT_EQ(run.record.mode0_calls, 0);
  // Sockets 2 and 3 have no link to the legacy IOH: in node mode 3 they
  // wait for a release that only the stage gives.
  for (int c = 0; c < m.cpu_count(); ++c) {
    const bool waits = m.socket_of(c) >= 2;
    EXPECT_EQ(m.held(c), waits) << "cpu " << c;
    if (!waits) EXPECT_EQ(m.cpu_state(c), CpuState::Halted) << "cpu " << c;
  }
}

// A processor model the stage refuses: the QuickPath fatal stop on the
// emulator shows its detail line, the console texts, signals the status
// port and halts for good.
TEST(EmuHostBoot, FatalStopShowsItsTextsAndHalts) {
  Platform p = Default();
  Model13(p);
  BootOptions options;
  options.debug_mask_probe = true;
  const BootRun run = RunBoot(p, BootBackend::Emu, options);
  const Machine& m = *run.machine;
  EXPECT_TRUE(run.faults.empty()) << Describe(run);
  EXPECT_TRUE(m.violations().empty()) << Describe(run);
  EXPECT_EQ(run.record.mode0_calls, 1);
  EXPECT_EQ(run.record.mode0_returns, 0);
  EXPECT_FALSE(run.record.mode1_returned);
  EXPECT_TRUE(m.resets().empty());
  EXPECT_NE(m.serial_output().find(".\\QpiRc\\QpiMain: 568"), std::string::npos) << m.serial_output();
  const std::string screen = m.vga_text();
  EXPECT_NE(screen.find("Error initializing QuickPath Interconnect."), std::string::npos) << screen;
  EXPECT_NE(screen.find("System Halted."), std::string::npos) << screen;
  const auto status = Writes(m, 0xCA2);
  EXPECT_EQ(status, std::vector<u32>(101, 0x8D));
  EXPECT_EQ(m.cpu_state(run.record.sbsp_cpu), CpuState::Halted);
  EXPECT_TRUE(run.record.parked_sockets.empty());
}

// The same boots on both back-ends leave the same results (whole boots of
// every platform are compared by the stage rows). Seed 0 only:
// which socket wins the election is a race, and the back-ends' timings
// differ (the emulator charges per translated block), so under a jittered
// seed they may elect different sockets.
struct Case {
  const char* name;
  BootScenario scenario;
  u64 seed;
  bool model13;
};

class BothBackends : public ::testing::TestWithParam<Case> {};

TEST_P(BothBackends, Agree) {
  const Case& c = GetParam();
  Platform p = Default(c.seed);
  if (c.model13) Model13(p);
  BootOptions options;
  options.scenario = c.scenario;
  options.debug_mask_probe = c.model13;
  const BootRun fiber = RunBoot(p, BootBackend::Fiber, options);
  const BootRun emu = RunBoot(p, BootBackend::Emu, options);
  EXPECT_TRUE(emu.faults.empty()) << Describe(emu);
  std::string all;
  for (const std::string& d : CompareBoots(ViewOf(fiber), ViewOf(emu))) all += "  " + d + "\n";
  EXPECT_TRUE(all.empty()) << "fiber | emu:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BothBackends,
                         ::testing::Values(Case{"StartupOnly", BootScenario::StartupOnly, 0, false},
                                           Case{"FatalStop", BootScenario::HostFirmware, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EmuHostBoot, SameSeedSameTrace) {
  Platform p = TwoSockets();
  p.seed = 3;
  const BootRun a = RunBoot(p, BootBackend::Emu);
  const BootRun b = RunBoot(p, BootBackend::Emu);
  EXPECT_EQ(a.record.mode0_returns, 1) << Describe(a);
  EXPECT_EQ(a.machine->trace_digest(), b.machine->trace_digest());
  EXPECT_EQ(a.record.block, b.record.block);
}

TEST(EmuHostBoot, ImageWithoutTheHostsRoutinesIsRefused) {
  std::vector<u8> bytes = BuiltImage().bytes();
  const emu::FlashImage bare = emu::FlashImage::from_bytes(bytes, "", "bare");  // no symbol list
  boot::BootRecord record;
  try {
    emu::EmuHostFirmware host(bare, record);
    ADD_FAILURE() << "accepted an image without symbols";
  } catch (const emu::ImageError& e) {
    EXPECT_NE(std::string(e.what()).find("bare"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace sim
