// The entry's building blocks on the model: processor codes, HostParm
// defaults and board overrides, the chipset preparation steps and the
// election latch.
#include <cstring>

#include "Boot.h"
#include "frame/Access.h"
#include "frame/Registers.h"
#include "frame/HostParm.h"
#include "frame/ModuleEntry.h"
#include "model/devices/Chipset.h"

namespace entry_test {
namespace {

using sillet::HostParm;

TEST(ProcessorCodes, ModelSteppingAndSupport) {
  struct Case {
    u32 signature;
    u8 model, stepping;
    bool supported;
  };
  // The signatures cover the model-15 and model-14 steppings plus two unsupported processors, for
  // which the expected model is 0 and the stepping 6.
  const Case cases[] = {
      {0x206F0, 15, 0, true},  {0x206F2, 15, 2, true},  {0x206F3, 15, 15, true},
      {0x206E6, 14, 6, true},  {0x206E5, 14, 5, true},  {0x206E7, 14, 15, true},
      // Early model-14 steppings fold into 15 like the later ones, but are
      // still refused.
      {0x206E4, 14, 15, false}, {0x206E0, 14, 15, false},
      {0x206D2, 0, 6, false},  {0x106A5, 0, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    EXPECT_EQ(sillet::CpuModelOf(c.signature), c.model);
    EXPECT_EQ(sillet::SteppingOf(c.signature), c.stepping);
    EXPECT_EQ(sillet::CpuSupported(c.signature), c.supported);
  }
}

// Runs `body` on socket 0 of a one-socket platform.
void OnSocket0(Machine& m, const std::function<void()>& body) {
  FiberBackend backend(m);
  ASSERT_EQ(backend.run([&](int) { body(); }, {0}), RunOutcome::Finished);
}

Platform OneSocket(u32 signature = 0x206F2) {
  // Seed 0 with one socket that takes the given signature.
  return DefaultPlatform(0, [signature](Platform& p) {
    p.sockets.resize(1);
    p.sockets[0].cpuid[1][0] = signature;
    p.fabric.reset();  // configuration accesses reach their bus directly
  });
}

TEST(HostParmBuild, DefaultsThenBoardOverrides) {
  struct Case {
    u8 board;
    u8 speed;
    u8 weights[4];
  };
  // Board 0x17 expects what board 7 gets, since only its low four bits count.
  const Case cases[] = {
      {0, 0, {1, 1, 1, 1}}, {5, 0, {1, 1, 1, 1}}, {6, 4, {1, 1, 1, 1}},
      {7, 4, {1, 3, 0, 0}}, {8, 4, {1, 1, 1, 1}}, {0x17, 4, {1, 3, 0, 0}},  // only bits 3-0 count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.board));
    Machine m(OneSocket());
    m.find_device<Chipset>()->set_board_code(c.board);
    HostParm hp;
    // The 0xEE fill marks any byte the two calls leave unwritten. Such a byte would count as
    // nonzero in the scan below.
    std::memset(&hp, 0xEE, sizeof hp);
    OnSocket0(m, [&] {
      sillet::SetHostParmDefaults(hp);
      sillet::ApplyPlatformQpiOverrides(hp);
    });
    const u8* bytes = reinterpret_cast<const u8*>(&hp);
    EXPECT_EQ(hp.LinkSpeedOption, c.speed);
    EXPECT_EQ(0, std::memcmp(hp.IohWeightA, c.weights, 4));
    EXPECT_EQ(bytes[0x02C], 0);   // debug level
    EXPECT_EQ(bytes[0x027], 1);
    EXPECT_EQ(bytes[0x036], 1);
    EXPECT_EQ(bytes[0x023], 7);   // model 15
    EXPECT_EQ(hp.MmcfgBase, 0x80000000u);
    EXPECT_EQ(hp.MmiohBase, 0xFC0u);
    EXPECT_EQ(bytes[0x01A], 31);
    EXPECT_EQ(bytes[0x03A], 2);
    EXPECT_EQ(bytes[0xB8E], 15);
    const u8 coherence[8] = {1, 2, 1, 0, 0, 1, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes + 0x01B, coherence, 8));
    // Nothing outside the listed fields.
    u32 nonzero = 0;
    // From 0x03E to the end, exactly one byte may be nonzero, so every other byte there must have
    // been written to 0.
    for (u32 i = 0x03E; i < sillet::HOST_PARM_SIZE; ++i) nonzero += bytes[i] != 0;
    EXPECT_EQ(nonzero, 1u);   // CpuModel
  }
}

TEST(HostParmBuild, CoherenceByteFollowsTheModel) {
  Machine m(OneSocket(0x206E6));
  HostParm hp;
  OnSocket0(m, [&] { sillet::SetHostParmDefaults(hp); });
  // Model 14 leaves byte 0x023 at 0, where model 15 writes 7.
  EXPECT_EQ(reinterpret_cast<const u8*>(&hp)[0x023], 0);
}

TEST(ChipsetPreparation, GpioAndMemoryPlatform) {
  Machine m(OneSocket());
  auto* chipset = m.find_device<Chipset>();
  auto* ioh = m.find_device<LegacyIoh>();
  // Preset so the check at the end shows that the preparation cleared it.
  ioh->poke(0, 20, 1, 0xB8, 0x1234);
  OnSocket0(m, [] {
    sillet::LocalCsrWrite32(0x40E0, 0x8);
    sillet::IoWrite32(0x884, 0xFFFFFFFF);
    sillet::IoWrite32(0x8B4, 0xFFFFFFFF);
    sillet::IoWrite32(0x8B8, 0x00000041);
    sillet::PrepareChipsetGpio();
    sillet::PrepareMemoryPlatform();
  });
  EXPECT_EQ(ioh->peek(0, 31, 0, 0x48), 0x881u);
  EXPECT_EQ(ioh->peek(0, 31, 0, 0x4C) & 0x10, 0x10u);
  // From all ones, bits 27 and 28 end up cleared here, and bit 24 in 0x8B4.
  EXPECT_EQ(chipset->gpio(0x884), 0xE7FFFFFFu);
  EXPECT_EQ(chipset->gpio(0x8B4), 0xFEFFFFFFu);
  // GPIO 56 high, then a pulse on GPIO 34-37 leaves the level as it was.
  const auto& log = chipset->gpio_log();
  ASSERT_EQ(log.size(), 4u);
  // 0x41 gains bit 24 (GPIO 56). Then 0x7D adds bits 2 to 5 (GPIO 34 to 37), and the last write
  // drops them again.
  EXPECT_EQ(log[1].value, 0x01000041u);
  EXPECT_EQ(log[2].value, 0x0100007Du);
  EXPECT_EQ(log[3].value, 0x01000041u);
  EXPECT_EQ(ioh->peek(0, 20, 1, 0xB8), 0u);
  EXPECT_TRUE(NoViolations(m));
}

TEST(ElectionLatch, FirstWriteAfterPowerOnWins) {
  Machine m(OneSocket());
  auto* ioh = m.find_device<LegacyIoh>();
  u32 first = 0, second = 0;
  OnSocket0(m, [&] {
    sillet::LocalCsrWrite32(0x40E0, 0x8);
    // MMCFG base plus device 20 << 15, function 1 << 12 and register 0xDC, the standard PCIe
    // layout that peek(0, 20, 1, 0xDC) reads.
    const sillet::PhysAddr latch = 0x80000000 + ((20u << 15) | (1u << 12) | 0xDC);
    sillet::MemWrite32(latch, 0x41);
    first = sillet::MemRead32(latch);
    // Written after the latch already holds 0x41, so the read-back must still give 0x41.
    sillet::MemWrite32(latch, 0x03);
    second = sillet::MemRead32(latch);
  });
  EXPECT_EQ(first, 0x41u);
  EXPECT_EQ(second, 0x41u);
  // A warm reset keeps the latched value; only the power-on reset below clears it.
  m.find_device<LegacyIoh>()->reset(ResetKind::Warm);
  EXPECT_EQ(ioh->peek(0, 20, 1, 0xDC), 0x41u);
  ioh->reset(ResetKind::PowerOn);
  EXPECT_FALSE(ioh->election());
  EXPECT_EQ(ioh->peek(0, 20, 1, 0xDC), 0u);
}

}  // namespace
}  // namespace entry_test
