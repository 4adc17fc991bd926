// Whole boots of the default platform through the host-firmware stand-in,
// checked against the model: the election latch, the reset log, the ports,
// the screen, the parked processors' registers and physical memory.
#include <array>
#include <cstring>

#include "Boot.h"
#include "frame/HostParm.h"
#include "frame/ModuleEntry.h"
#include "frame/Registers.h"
#include "model/devices/Chipset.h"
#include "mrc/Pipe.h"

namespace entry_test {
namespace {

constexpr u32 kQpiStart = 0x51496E69;
constexpr u32 kMemoryStart = 0x4D496E69;
constexpr u32 kBadMode = 0x78524320;

struct Boot {
  Machine machine;
  boot::BootRecord record;
  RunOutcome outcome;

  explicit Boot(Platform p, const std::function<void(Machine&)>& prepare = {}) : machine(std::move(p)) {
    machine.keep_trace(false);
    if (prepare) prepare(machine);
    FiberBackend backend(machine);
    outcome = backend.run(boot::HostFirmwareEntry(record));
  }
  int sbsp_socket() const { return machine.socket_of(record.sbsp_cpu); }
};

class DefaultBoot : public ::testing::TestWithParam<u64> {};

TEST_P(DefaultBoot, ElectsOneParksThreeShowsSplashAndSavesTheBlock) {
  Boot b(DefaultPlatform(GetParam()));
  const Machine& m = b.machine;
  ASSERT_EQ(b.outcome, RunOutcome::Finished);
  EXPECT_TRUE(NoViolations(m));

  // One winner: the latch holds its ballot, and it is the processor that
  // the host called.
  const auto* ioh = m.find_device<LegacyIoh>();
  ASSERT_TRUE(ioh->election());
  const int sbsp = b.sbsp_socket();
  EXPECT_EQ(*ioh->election(), m.platform().sockets.at(sbsp).apic_id * 2 + 1);

  // First pass ends in one warm reset; mode 0 ran twice, returned once.
  ASSERT_EQ(m.resets().size(), 1u);
  EXPECT_EQ(m.resets()[0].kind, ResetKind::Warm);
  EXPECT_EQ(m.resets()[0].value, 0x06u);
  EXPECT_EQ(m.socket_of(m.resets()[0].cpu), sbsp);
  EXPECT_EQ(b.record.mode0_calls, 2);
  EXPECT_EQ(b.record.mode0_returns, 1);
  ASSERT_TRUE(b.record.mode1_returned);

  const auto progress = PortWrites(m, 0xE8);
  EXPECT_EQ(Count(progress, kQpiStart), 2);
  EXPECT_EQ(Count(progress, kMemoryStart), 1);
  EXPECT_EQ(Count(progress, kBadMode), 0);
  for (const PortEvent& e : progress)
    if (e.value == kQpiStart || e.value == kMemoryStart) EXPECT_EQ(m.socket_of(e.cpu), sbsp);

  // The splash line, centred in row 20; shown on the first pass only.
  const std::string row = Row(m, 20);
  EXPECT_EQ(row.find("Configuring Memory. Please Wait..."), 23u) << row;
  const auto* chipset = m.find_device<Chipset>();
  EXPECT_TRUE(chipset->platform_register(0x10) & 0x02);
  ASSERT_FALSE(chipset->vga_log().empty());
  for (const auto& w : chipset->vga_log()) EXPECT_LT(w.time, m.resets()[0].time);

  // Three parked processors, released and ended through command -1 (the
  // memory stage sends it at the end of the memory map; the host finds
  // them halted).
  EXPECT_TRUE(b.record.parked_sockets.empty());
  EXPECT_EQ(b.record.halted_before_end.size(), 3u);
  for (const ProcessorDesc& p : m.platform().sockets) {
    const int cpu = m.cpu_of_socket(p.socket);
    if (p.socket == sbsp) {
      EXPECT_EQ(m.cpu_state(cpu), CpuState::Finished);
      continue;
    }
    EXPECT_EQ(m.cpu_state(cpu), CpuState::Halted) << "socket " << p.socket;
    EXPECT_EQ(Csr(m, p.socket, sillet::ParkReleaseRegister), 1u);
    EXPECT_EQ(Csr(m, p.socket, sillet::PipeStartRegister), 0u);
    // Four CPUs and IOHs 0 and 1.
    EXPECT_EQ(Csr(m, p.socket, sillet::SocketInfoRegister), 0x30Fu | u32(sbsp) << 16);
    EXPECT_EQ(b.machine.msr_read(cpu, 0x2E0) & 3, 0u) << "socket " << p.socket;
  }
  // The full pass compared the signatures the start-up path left and
  // cleared them.
  for (const ProcessorDesc& p : m.platform().sockets) {
    EXPECT_EQ(Csr(m, p.socket, sillet::CPU_SIGNATURE_REGISTER), 0u);
    EXPECT_EQ(Csr(m, p.socket, sillet::APIC_ID_REGISTER) & 0xFF, p.apic_id);
  }

  // The block the host kept, saved byte for byte at 0x0010BCB8.
  std::array<u8, sillet::HOST_PARM_SIZE> saved{};
  b.machine.mem_read_block(b.record.sbsp_cpu, sillet::HOST_PARM_SAVE_ADDRESS, saved.data(), saved.size());
  EXPECT_EQ(saved, b.record.block);
  // Nothing written beyond it: DRAM there still reads the fill 0xDEADBEEF.
  const u32 next = sillet::HOST_PARM_SAVE_ADDRESS + sillet::HOST_PARM_SIZE;
  u8 after = 0;
  b.machine.mem_read_block(b.record.sbsp_cpu, next, &after, 1);
  EXPECT_EQ(after, u8(0xDEADBEEFu >> (8 * (next & 3))));
  sillet::HostParm hp;
  std::memcpy(&hp, saved.data(), sizeof hp);
  EXPECT_EQ(hp.MmcfgBase, 0x80000000u);
  EXPECT_EQ(hp.BootPath, sillet::BOOT_PATH_FULL);
  EXPECT_EQ(hp.SbspId, sbsp);
  EXPECT_EQ(hp.CpuModel, 15);
  EXPECT_EQ(hp.Stepping, 2);
  EXPECT_EQ(hp.QpiDebugLevel, 0);
  EXPECT_EQ(hp.LinkSpeedOption, 0);
  EXPECT_EQ(hp.EntryMmcfgBase, 0x80000000u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DefaultBoot, ::testing::Values(0u, 1u, 77u));

TEST(BootDeterminism, SameSeedSameTrace) {
  for (u64 seed : {0u, 9u}) {
    auto digest = [seed] {
      Boot b(DefaultPlatform(seed));
      return std::make_pair(b.machine.trace_digest(), b.sbsp_socket());
    };
    EXPECT_EQ(digest(), digest()) << "seed " << seed;
  }
}

// Runs `entry` on every socket from power-on.
RunOutcome RunAll(Machine& m, const FiberBackend::Entry& entry) {
  FiberBackend backend(m);
  return backend.run(entry);
}

TEST(UnknownMode, WritesItsCodeAndNeverReturns) {
  for (u32 mode : {2u, sillet::STARTUP_ENTRY_MODE}) {
    for (u64 seed : {0u, 3u}) {
      Machine m(DefaultPlatform(seed));
      bool returned = false;
      int caller = -1;
      const auto outcome = RunAll(m, [&](int cpu) {
        sillet::StartupPath();
        caller = cpu;
        sillet::ModuleEntry(mode, 0);
        returned = true;
      });
      EXPECT_EQ(outcome, RunOutcome::Finished);
      EXPECT_FALSE(returned);
      ASSERT_GE(caller, 0);
      EXPECT_EQ(m.cpu_state(caller), CpuState::Halted);
      const auto progress = PortWrites(m, 0xE8);
      ASSERT_EQ(progress.size(), 1u);
      EXPECT_EQ(progress[0].value, kBadMode);
      EXPECT_TRUE(m.resets().empty());
      EXPECT_TRUE(NoViolations(m));
    }
  }
}

TEST(UnknownMode, StartupPathsOwnCallStopsAfterPost0F) {
  Machine m(DefaultPlatform(0));
  EXPECT_EQ(RunAll(m, boot::StartupOnlyEntry()), RunOutcome::Finished);
  const auto progress = PortWrites(m, 0xE8);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].value, kBadMode);
  u32 last_post = 0;
  for (const PortEvent& e : PortWrites(m, 0x80))
    if (e.cpu == progress[0].cpu) last_post = e.value;
  EXPECT_EQ(last_post, 0x0Fu);
  // Sockets without a link to the legacy IOH (node mode 3) wait for a
  // release that only the QuickPath stage gives.
  for (int cpu = 0; cpu < m.cpu_count(); ++cpu)
    EXPECT_TRUE(m.cpu_state(cpu) == CpuState::Halted || m.held(cpu)) << "cpu " << cpu;
}

// A processor the QuickPath stage does not support stops it: the error
// screen, 101 status writes half a second apart, and a halted processor.
TEST(QuickPathFatalStop, UnsupportedProcessorModel) {
  for (u32 signature : {0x206D2u, 0x206E4u}) {
    for (u64 seed : {0u, 5u}) {
      Boot b(DefaultPlatform(seed,
                             [signature](Platform& p) {
                               for (auto& s : p.sockets) s.cpuid[1][0] = signature;
                             }),
             [](Machine& m) { boot::InstallDebugMaskProbe(m); });
      const Machine& m = b.machine;
      EXPECT_EQ(b.outcome, RunOutcome::Finished);
      EXPECT_TRUE(NoViolations(m));
      EXPECT_EQ(b.record.mode0_returns, 0);
      EXPECT_EQ(m.cpu_state(b.record.sbsp_cpu), CpuState::Halted);
      const std::string screen = m.vga_text();
      EXPECT_NE(screen.find("Error initializing QuickPath Interconnect."), std::string::npos) << screen;
      EXPECT_NE(screen.find("System Halted."), std::string::npos);
      EXPECT_NE(m.serial_output().find(".\\QpiRc\\QpiMain: 568"), std::string::npos) << m.serial_output();
      const auto status = PortWrites(m, 0xCA2);
      ASSERT_EQ(status.size(), 101u);
      for (const auto& e : status) EXPECT_EQ(e.value, 0x8Du);
      const double seconds = double(status.back().time - status.front().time) / double(kSecond);
      EXPECT_GE(seconds, 50.0);
      EXPECT_LE(seconds, 52.0);
      EXPECT_TRUE(m.resets().empty());  // stops on the first pass
    }
  }
}

TEST(QuickPathFatalStop, DetailLineNeedsTheProbe) {
  Boot b(DefaultPlatform(0, [](Platform& p) {
    for (auto& s : p.sockets) s.cpuid[1][0] = 0x206D2;
  }));
  EXPECT_EQ(b.machine.serial_output().find("QpiMain"), std::string::npos);
  EXPECT_NE(b.machine.vga_text().find("System Halted."), std::string::npos);
}

}  // namespace
}  // namespace entry_test

namespace entry_test {
namespace {

// A processor that never reports ready on a later pass: the boot processor
// gives up after 100000 polls 100 ms apart and resets the platform hard.
TEST(StartupReadiness, SocketNeverReadyLeadsToHardReset) {
  constexpr int kFaulty = 3;
  Boot b(DefaultPlatform(0, [](Platform& p) { p.time_limit_ns = 13000 * kSecond; }), [](Machine& m) {
    m.uncore(kFaulty)->regs().on_write(sillet::DebugMaskRegister, [&m](Access&, u32 old, u32 merged) {
      return m.pass() >= 2 ? merged & ~1u : merged;
    });
  });
  const Machine& m = b.machine;
  ASSERT_NE(b.sbsp_socket(), kFaulty);
  EXPECT_EQ(b.outcome, RunOutcome::TimeLimit);
  EXPECT_EQ(b.record.mode0_calls, 1);
  ASSERT_EQ(m.resets().size(), 2u);
  const ResetRecord& r = m.resets()[1];
  EXPECT_EQ(r.value, 0x06u);
  EXPECT_EQ(r.kind, ResetKind::Warm);
  EXPECT_EQ(r.pass, 2);
  EXPECT_EQ(m.socket_of(r.cpu), b.sbsp_socket());
  const double waited = double(r.time - m.resets()[0].time) / double(kSecond);
  EXPECT_GE(waited, 10000.0);
  EXPECT_LE(waited, 12500.0);  // each wait may overshoot by one time jump
  EXPECT_TRUE(NoViolations(m));
}

}  // namespace
}  // namespace entry_test
