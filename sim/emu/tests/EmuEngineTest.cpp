// The emulator engine on small hand-assembled images (no image build
// needed, so these run in the sanitizer build too): the reset state, the
// model behind ports and model-specific registers, turns between
// processors, and the faults a broken image can cause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/EmuBackend.h"
#include "emu/FlashImage.h"
#include "model/Machine.h"

namespace sim::emu {
namespace {

constexpr u32 kResetOffset = FlashImage::kSize - 16;  // 0xFFFFFFF0
constexpr u32 kMsrIndex = 0x2FF;

Platform SmallPlatform(int sockets) {
  Platform p;
  p.time_limit_ns = kSecond;
  for (int s = 0; s < sockets; ++s) {
    ProcessorDesc d;
    d.socket = s;
    d.cpuid[1] = {0x206F2, 0, 0, 0};
    d.msrs[kMsrIndex] = 0x1234;
    p.sockets.push_back(d);
  }
  return p;
}

// An image of 0xFF with `code` at the reset vector (real mode).
std::vector<u8> ImageWith(const std::vector<u8>& code) {
  std::vector<u8> bytes(FlashImage::kSize, 0xFF);
  std::copy(code.begin(), code.end(), bytes.begin() + kResetOffset);
  return bytes;
}

std::string Address(u32 offset) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08X", FlashImage::kBase + offset);
  return text;
}

std::vector<u32> PortWrites(const Machine& m, int cpu, u16 port) {
  std::vector<u32> values;
  for (const PortEvent& e : m.port_log())
    if (e.cpu == cpu && e.port == port) values.push_back(e.value);
  return values;
}

TEST(EmuEngine, RealModeResetStateAndModelRegisters) {
  // mov ecx,0x2FF; rdmsr; out 0x80,al; inc eax; wrmsr; mov eax,edx; out 0x80,al; hlt
  const std::vector<u8> code = {0x66, 0xB9, 0xFF, 0x02, 0x00, 0x00,  // mov ecx, 0x2FF
                                0x0F, 0x32,                          // rdmsr (offset 6)
                                0xE6, 0x80,                          // out 0x80, al
                                0x66, 0x40,                          // inc eax
                                0x0F, 0x30,                          // wrmsr (offset 12)
                                0xF4};                               // hlt
  const std::string list = Address(kResetOffset + 6) + " rdmsr\n" + Address(kResetOffset + 12) + " wrmsr\n";
  const FlashImage image = FlashImage::from_bytes(ImageWith(code), list);
  Machine m(SmallPlatform(1));
  EmuBackend emu(m, image);
  EXPECT_EQ(emu.run(), RunOutcome::Finished);
  EXPECT_TRUE(emu.faults().empty());
  EXPECT_EQ(PortWrites(m, 0, 0x80), std::vector<u32>{0x34});
  EXPECT_EQ(m.msr_read(0, kMsrIndex), 0x1235u);
  EXPECT_EQ(m.cpu_state(0), CpuState::Halted);
}

TEST(EmuEngine, ProcessorsTakeTurnsAtEachPortAccess) {
  // Each processor writes 1, 2, 3 to port 0x80 and halts; a turn ends at
  // the first block boundary after an access, so with the fixed
  // interleaving the writes alternate between the two processors.
  const std::vector<u8> code = {0xB0, 0x01, 0xE6, 0x80, 0xEB, 0x00,  // mov al,1; out; jmp $+2
                                0x40, 0xE6, 0x80, 0xEB, 0x00,        // inc ax; out; jmp $+2
                                0x40, 0xE6, 0x80, 0xF4};             // inc ax; out; hlt
  const FlashImage image = FlashImage::from_bytes(ImageWith(code), "");
  Machine m(SmallPlatform(2));
  EmuBackend emu(m, image);
  ASSERT_EQ(emu.run(), RunOutcome::Finished);
  std::vector<int> order;
  for (const PortEvent& e : m.port_log()) order.push_back(e.cpu);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(PortWrites(m, 1, 0x80), (std::vector<u32>{1, 2, 3}));
  EXPECT_TRUE(emu.faults().empty());
}

TEST(EmuEngine, FaultsEndOnlyTheFaultingProcessorWithAClearReport) {
  struct Case {
    const char* name;
    std::vector<u8> code;
    const char* expected;  // in the fault text
  };
  const Case cases[] = {
      {"invalid instruction", {0x0F, 0x0B}, "0x000FFFF0"},
      {"code fetch from the model's range", {0xEA, 0x00, 0x00, 0x00, 0x10}, "cpu0"},  // jmp 1000:0
      {"write to flash", {0x66, 0xB8, 0x00, 0x00, 0xF0, 0xFF,        // mov eax, 0xFFF00000
                          0x67, 0x66, 0x89, 0x00},                   // mov [eax], eax
       "cpu0"},
  };
  for (const Case& c : cases) {
    Machine m(SmallPlatform(1));
    const FlashImage image = FlashImage::from_bytes(ImageWith(c.code), "");
    EmuBackend emu(m, image);
    EXPECT_EQ(emu.run(), RunOutcome::Finished) << c.name;
    ASSERT_EQ(emu.faults().size(), 1u) << c.name;
    EXPECT_NE(emu.faults()[0].find(c.expected), std::string::npos) << c.name << ": " << emu.faults()[0];
    ASSERT_EQ(m.violations().size(), 1u) << c.name;
    EXPECT_EQ(emu.processor(0).state(), EmuState::Faulted) << c.name;
  }
}

TEST(EmuEngine, PlatformResetRestartsAtTheResetVector) {
  // At F000:0000 (reached by a near jump from the reset vector): count the
  // passes in CMOS byte 0x40 (it survives a reset that keeps power), show
  // the count on port 0x80, reset through port 0xCF9 on the first pass and
  // halt on the second.
  const std::vector<u8> main = {
      0xB0, 0x40, 0xE6, 0x70,  // mov al,0x40; out 0x70,al
      0xE4, 0x71, 0xFE, 0xC0,  // in al,0x71; inc al
      0xE6, 0x71, 0xE6, 0x80,  // out 0x71,al; out 0x80,al
      0x3C, 0x02, 0x73, 0x08,  // cmp al,2; jae halt
      0xB0, 0x06,              // mov al,6
      0xBA, 0xF9, 0x0C, 0xEE,  // mov dx,0xCF9; out dx,al
      0xEB, 0xFE,              // jmp $
      0xF4};                   // halt: hlt
  std::vector<u8> bytes = ImageWith({0xE9, 0x0D, 0x00});  // jmp near F000:0000
  std::copy(main.begin(), main.end(), bytes.end() - 0x10000);
  Platform p = SmallPlatform(1);
  p.cmos[0x40] = 0;
  Machine m(p);
  const FlashImage image = FlashImage::from_bytes(bytes, "");
  EmuBackend emu(m, image);
  EXPECT_EQ(emu.run(), RunOutcome::Finished);
  EXPECT_TRUE(emu.faults().empty());
  EXPECT_EQ(PortWrites(m, 0, 0x80), (std::vector<u32>{1, 2}));
  ASSERT_EQ(m.resets().size(), 1u);
  EXPECT_EQ(m.resets()[0].value, 6u);
  EXPECT_EQ(emu.processor(0).state(), EmuState::Halted);
}

TEST(EmuEngine, AProcessorSpinningOnItsOwnMemoryStillLetsOthersRun) {
  // jmp $ : never touches the model; the other processor writes and halts.
  const std::vector<u8> spin = {0xEB, 0xFE};
  const std::vector<u8> work = {0xB0, 0x07, 0xE6, 0x80, 0xF4};
  const FlashImage spinning = FlashImage::from_bytes(ImageWith(spin), "");
  const FlashImage working = FlashImage::from_bytes(ImageWith(work), "");
  Platform p = SmallPlatform(2);
  p.time_limit_ns = 5 * kMillisecond;
  Machine m(p);
  EmuTuning tuning;
  tuning.blocks_per_turn = 1000;
  EmuProcessor a(m, 0, spinning, tuning);
  EmuProcessor b(m, 1, working, tuning);
  for (int cpu; (cpu = m.pick_next()) >= 0;) (cpu == 0 ? a : b).run_turn();
  EXPECT_EQ(m.outcome(), RunOutcome::TimeLimit);
  EXPECT_EQ(PortWrites(m, 1, 0x80), std::vector<u32>{7});
  EXPECT_EQ(b.state(), EmuState::Halted);
  EXPECT_EQ(a.state(), EmuState::Running);
}

}  // namespace
}  // namespace sim::emu
