// The real flash image on the emulator back-end: from the reset vector
// through the 16-bit stub, protected mode and cache-as-RAM to the 32-bit
// start-up code, on one socket and on four sockets taking turns. The
// checks hold for any start-up path: they look at what the model saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "emu/EmuBackend.h"
#include "emu/FlashImage.h"
#include "model/Machine.h"
#include "model/devices/Uncore.h"

namespace sim::emu {
namespace {

constexpr u16 kApicIdRegister = 0x49C;  // bits 7-0, written by the start-up code

// The shipped description cut to `sockets` sockets: the processors carry
// the registers the start-up code uses. Without the fabric every socket
// reaches its reset vector on its own (no node-mode-3 release).
Platform TestPlatform(int sockets, u64 seed = 0) {
  Platform p = load_platform(default_platform_path());
  p.sockets.resize(sockets);
  p.fabric.reset();
  p.seed = seed;
  p.time_limit_ns = 10 * kSecond;
  return p;
}

// The start-up code's first act in C++ is to record the processor's own
// APIC id (from CPUID, answered by the model for this processor) in its
// socket's scratch register: proof that this processor reached 32-bit C++
// code on its cache-as-RAM stack.
void ExpectReachedStartupCode(const Machine& m, int cpu) {
  const int socket = m.socket_of(cpu);
  ASSERT_NE(m.uncore(socket), nullptr);
  EXPECT_EQ(m.uncore(socket)->regs().peek(kApicIdRegister) & 0xFF,
            m.platform().sockets.at(cpu).apic_id & 0xFF)
      << "cpu " << cpu;
}

int CountInTrace(const std::string& trace, const std::string& what) {
  int n = 0;
  for (size_t at = trace.find(what); at != std::string::npos; at = trace.find(what, at + 1)) ++n;
  return n;
}

const FlashImage& BuiltImage() {
  static const FlashImage image =
      FlashImage::load(built_image_path(), built_msr_list_path(), built_symbols_path());
  return image;
}

std::vector<u32> PostCodes(const Machine& m, int cpu) {
  std::vector<u32> codes;
  for (const PortEvent& e : m.port_log())
    if (e.cpu == cpu && e.port == 0x80) codes.push_back(e.value);
  return codes;
}

std::string Describe(const Machine& m, const EmuBackend& emu) {
  std::string text;
  for (const auto& f : emu.faults()) text += f + "\n";
  for (const Violation& v : m.violations())
    text += "cpu" + std::to_string(v.cpu) + " " + v.what + " @" + std::to_string(v.address) + "\n";
  return text;
}

TEST(EmuBoot, OneSocketReachesStartupCodeAndHalts) {
  Machine m(TestPlatform(1));
  EmuBackend emu(m, BuiltImage());
  EXPECT_EQ(emu.run(), RunOutcome::Finished) << Describe(m, emu);
  EXPECT_TRUE(emu.faults().empty()) << Describe(m, emu);
  EXPECT_TRUE(m.violations().empty()) << Describe(m, emu);
  ExpectReachedStartupCode(m, 0);
  EXPECT_EQ(m.cpu_state(0), CpuState::Halted);
  // Halted in flat protected mode inside the image.
  EXPECT_GE(emu.processor(0).eip(), FlashImage::kBase);
}

TEST(EmuBoot, CacheAsRamIsProgrammedThroughTheModel) {
  Machine m(TestPlatform(1));
  m.keep_trace(true);
  EmuBackend emu(m, BuiltImage());
  ASSERT_EQ(emu.run(), RunOutcome::Finished) << Describe(m, emu);
  // Range 0: the cache-as-RAM region, write-back, 128 KiB; range 1 the image.
  const std::string& t = m.trace();
  EXPECT_NE(t.find("msr W 0x00000200/8 0xFF700006"), std::string::npos) << t.substr(0, 2000);
  EXPECT_NE(t.find("msr W 0x00000201/8 0xFFFFFE0800"), std::string::npos);
  EXPECT_NE(t.find("msr W 0x00000202/8 0xFFF00005"), std::string::npos);
  EXPECT_NE(t.find("msr W 0x000002E0/8 0x3"), std::string::npos);
}

TEST(EmuBoot, EverySocketRunsFromTheResetVectorDeterministically) {
  auto run = [](u64 seed) {
    Machine m(TestPlatform(4, seed));
    EmuBackend emu(m, BuiltImage());
    EXPECT_EQ(emu.run(), RunOutcome::Finished) << Describe(m, emu);
    EXPECT_TRUE(m.violations().empty()) << Describe(m, emu);
    for (int cpu = 0; cpu < 4; ++cpu) {
      ExpectReachedStartupCode(m, cpu);
      EXPECT_EQ(m.cpu_state(cpu), CpuState::Halted) << "cpu " << cpu;
    }
    return m.trace_digest();
  };
  EXPECT_EQ(run(0), run(0));
  EXPECT_EQ(run(7), run(7));
}

TEST(EmuBoot, AResetInProtectedModeStartsEveryProcessorAgain) {
  // A reset arrives while the processors run in protected mode from
  // cache-as-RAM; every one of them goes through the reset vector again.
  Machine m(TestPlatform(4));
  m.keep_trace(true);
  m.schedule(10 * kMicrosecond, [&m] {
    Access a;
    a.time = 10 * kMicrosecond;
    m.request_reset(a, ResetKind::Warm, 0x06);
  });
  // Short turns: the processors fill their cache-as-RAM side by side, so
  // the reset finds all of them in protected mode.
  EmuTuning tuning;
  tuning.blocks_per_turn = 1000;
  EmuBackend emu(m, BuiltImage(), tuning);
  EXPECT_EQ(emu.run(), RunOutcome::Finished) << Describe(m, emu);
  EXPECT_TRUE(m.violations().empty()) << Describe(m, emu);
  EXPECT_EQ(m.resets().size(), 1u);
  EXPECT_EQ(m.pass(), 2);  // passes count from 1 at power-on
  for (int cpu = 0; cpu < 4; ++cpu) {
    EXPECT_EQ(emu.processor(cpu).state(), EmuState::Halted) << "cpu " << cpu;
    // Cache-as-RAM was set up once per pass.
    EXPECT_EQ(CountInTrace(m.trace(), "cpu" + std::to_string(cpu) + " msr W 0x00000200/8"), 2)
        << "cpu " << cpu;
    ExpectReachedStartupCode(m, cpu);
  }
}

// The host firmware's way in: a routine of the image called with cdecl
// arguments, returning to the back-end.
TEST(EmuCall, RoutineRunsWithItsArgumentsAndReturns) {
  const auto routine = BuiltImage().symbol("sillet::IoWrite8");
  ASSERT_TRUE(routine.has_value());
  Machine m(TestPlatform(2));
  EmuProcessor cpu0(m, 0, BuiltImage());
  EmuProcessor cpu1(m, 1, BuiltImage());
  cpu0.start_call(*routine, {0x80, 0x42});
  cpu1.start_call(*routine, {0x80, 0x43});
  for (int cpu; (cpu = m.pick_next()) >= 0;) (cpu == 0 ? cpu0 : cpu1).run_turn();
  EXPECT_EQ(m.outcome(), RunOutcome::Finished);
  EXPECT_EQ(cpu0.state(), EmuState::Returned) << cpu0.fault();
  EXPECT_EQ(cpu1.state(), EmuState::Returned) << cpu1.fault();
  EXPECT_EQ(m.cpu_state(0), CpuState::Finished);
  EXPECT_EQ(PostCodes(m, 0), std::vector<u32>{0x42});
  EXPECT_EQ(PostCodes(m, 1), std::vector<u32>{0x43});
  EXPECT_TRUE(m.violations().empty());
  EXPECT_FALSE(BuiltImage().symbol("sillet::NoSuchRoutine").has_value());
}

TEST(EmuBoot, BrokenCodeFaultsThatProcessorOnly) {
  // Socket 1 runs an image whose reset vector holds an invalid instruction.
  std::vector<u8> bytes = BuiltImage().bytes();
  std::ifstream list(built_msr_list_path());
  std::string text(std::istreambuf_iterator<char>(list), {});
  // Undo the patch so the list matches again, then break the reset vector.
  const FlashImage& good = BuiltImage();
  for (u32 a = FlashImage::kBase; a < FlashImage::kBase + FlashImage::kSize - 1; ++a)
    if (good.msr_site(a)) bytes[a - FlashImage::kBase + 1] = *good.msr_site(a) == MsrOp::Read ? 0x32 : 0x30;
  bytes[FlashImage::kSize - 16] = 0x0F;
  bytes[FlashImage::kSize - 15] = 0x0B;  // ud2
  const FlashImage broken = FlashImage::from_bytes(bytes, text, "broken");

  Machine m(TestPlatform(2));
  EmuProcessor good_cpu(m, 0, good);
  EmuProcessor bad_cpu(m, 1, broken);
  for (int cpu; (cpu = m.pick_next()) >= 0;) (cpu == 0 ? good_cpu : bad_cpu).run_turn();
  EXPECT_EQ(m.outcome(), RunOutcome::Finished);
  EXPECT_EQ(good_cpu.state(), EmuState::Halted);
  EXPECT_EQ(bad_cpu.state(), EmuState::Faulted);
  EXPECT_NE(bad_cpu.fault().find("0x000FFFF0"), std::string::npos) << bad_cpu.fault();
  ASSERT_EQ(m.violations().size(), 1u);
  EXPECT_EQ(m.violations()[0].cpu, 1);
  ExpectReachedStartupCode(m, 0);
}

TEST(EmuBoot, ImageAndListMustMatch) {
  std::vector<u8> bytes = BuiltImage().bytes();
  // Wrong size.
  EXPECT_THROW(FlashImage::from_bytes(std::vector<u8>(1000, 0xFF), "", "short"), ImageError);
  // A listed address without that instruction (the bytes are already patched).
  const std::pair<std::string, const char*> bad_lists[] = {
      {"0xFFF00000 rdmsr\n", "no rdmsr"},
      {"0x00001000 wrmsr\n", "inside the image"},
      {"0xFFF00000 cpuid\n", "inside the image"},
      {"FFF0zz wrmsr\n", "inside the image"},
  };
  for (const auto& [list, message] : bad_lists) {
    try {
      FlashImage::from_bytes(bytes, list, "case");
      ADD_FAILURE() << "accepted: " << list;
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(FlashImage::load("/nonexistent/sillet.bin", built_msr_list_path()), ImageError);
}

}  // namespace
}  // namespace sim::emu
