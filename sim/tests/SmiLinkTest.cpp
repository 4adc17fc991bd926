// The processor side of the SMI links: the link state machine, training
// against the lane truth and the clock registers, fast reset, the in-band
// path through the memory controller block, the link request doorbell and
// the link description. The buffers at the far end are small fakes here,
// so that each rule of the link is seen on its own.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <map>

#include "Checks.h"
#include "fiber/FiberBackend.h"
#include "frame/HostPort.h"
#include "model/Machine.h"
#include "model/memory/MemorySystem.h"
#include "model/memory/SmiRates.h"
#include "runner/Report.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// Base address that every register offset in this file is added to. Rig::rd and Rig::wr, the
// memory-buffer lambdas and the hang routines all reach the link registers as kWindow + offset.
constexpr u32 kWindow = 0xFEB20000;

// A buffer as the link sees it: register storage, a reset line, the SMI
// frequency byte it runs at, and the fast resets it was told about.
struct FakeBuffer : LinkBuffer {
  // While set, in_reset reports true and both config calls fail without touching regs. A case sets
  // it to model a buffer that does not answer.
  bool held = false;
  // The default matches the rate byte the processor derives from Rig::clocks' default registers
  // (ratio 0x12 gives 0x92). Setting 0x96 or 0x12 makes training fail on a rate mismatch or on a
  // frequency that was not applied.
  u8 frequency = 0x92;
  // Keyed by key(). operator[] inserts a zero entry on first use, so a register that was never
  // written reads as 0.
  std::map<u32, u32> regs;
  // Counts fast_reset_done calls. It stays 0 when a fast reset never completes or its
  // command-to-data setting does not take.
  int fast_resets = 0;
  // Counts only accepted writes, so a held buffer or a write to the other channel leaves it
  // unchanged.
  int writes = 0;
  // Packs port into bits 23:16, function into 15:8 and the register with its low two bits cleared
  // into 7:0. Example: key(1,1,0x88) = 0x010188. Because of the mask, register 0x57 shares a slot
  // with 0x54, which the one-byte in-band write below relies on.
  static u32 key(u8 port, u8 function, u16 reg) { return u32(port) << 16 | u32(function) << 8 | (reg & 0xFC); }
  bool in_reset() const override { return held; }
  // Reads the whole dword slot. The byte address inside the dword plays no part.
  bool config_read(u8 port, u8 function, u16 reg, u32& value) override {
    if (held) return false;
    value = regs[key(port, function, reg)];
    return true;
  }
  // Merges only the bytes whose enable bit is set. Example: enables 0x8 with value 0x92000000
  // replace bits 31:24 and keep the other three bytes.
  bool config_write(u8 port, u8 function, u16 reg, u32 value, u8 byte_enables) override {
    if (held) return false;
    u32& r = regs[key(port, function, reg)];
    for (int i = 0; i < 4; ++i)
      if ((byte_enables >> i) & 1) r = (r & ~(0xFFu << 8 * i)) | (value & (0xFFu << 8 * i));
    ++writes;
    return true;
  }
  u8 smi_frequency_byte() const override { return frequency; }
  void fast_reset_done(Nanos) override { ++fast_resets; }
};

// Builds a two-socket platform document with one CPUID leaf and splices `links` in unchecked as
// memory.links. Malformed text is therefore reported by parse_platform.
std::string platform_text(const std::string& links) {
  return R"({"name": "links", "timing": {"access_ns": 100, "time_limit_s": 600},
    "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}}, "sockets": [{"socket": 0}, {"socket": 1}],
    "memory": {"links": )" +
         links + "}}";
}
// The given path's file name prefixes parse errors, as the description cases expect ("links.json:
// memory.links: ...").
Platform link_platform(const std::string& links) {
  return parse_platform(platform_text(links), (fs::path(SIM_PLATFORMS) / "links.json").string());
}

// A machine whose links end in fake buffers; cpu 0 (socket 0) drives branch `branch`.
struct Rig {
  Machine m;
  // Every link end resolves into this array, so each socket, branch and channel has its own fake.
  FakeBuffer buffers[2][2][2];  // socket, branch, channel
  // Selects which branch's register offsets r_offset and mc_offset produce and which buffers
  // buffer() returns.
  int branch = 0;
  // The callback captures this, so a Rig has to stay at the address where it was built for the
  // buffers to stay reachable.
  explicit Rig(const std::string& links = "{}", int branch_ = 0) : m(link_platform(links)), branch(branch_) {
    m.find_device<MemorySystem>()->links().set_buffers(
        [this](int s, int b, int c) -> LinkBuffer* { return &buffers[s][b][c]; });
  }
  const SmiLinks& links() const { return m.memory().links(); }
  // Always socket 0, the socket cpu 0 drives.
  FakeBuffer& buffer(int channel) { return buffers[0][branch][channel]; }
  // Function f's register x sits at 0xC000 + f*0x100 + x, and branch 1 adds 0x800. Example:
  // R(2,0x88) is 0xC288 on branch 0 and 0xCA88 on branch 1, the address the hang routine polls.
  u32 r_offset(int f, int x) const { return 0xC000 + f * 0x100 + x + 0x800 * branch; }
  // Branch 1's copy of a memory-controller register lies 0x1000 higher, so 0x2CF8 becomes 0x3CF8.
  u32 mc_offset(u32 x) const { return x + 0x1000 * branch; }
  // A 4-byte access from cpu 0, narrowed to 32 bits.
  u32 rd(u32 offset) { return static_cast<u32>(m.mem_read(0, kWindow + offset, 4)); }
  void wr(u32 offset, u32 value) { m.mem_write(0, kWindow + offset, 4, value); }
  u32 r(int f, int x) { return rd(r_offset(f, x)); }
  void w(int f, int x, u32 value) { wr(r_offset(f, x), value); }
  // Advances cpu 0's clock. Pending link events take effect at the next register access.
  void wait(Nanos t) { m.advance(0, t); }
  // Low nibble of R(2,0x88). In these cases 0 follows reset, 1 and 3 appear before and during
  // training, and 0xA means trained.
  u8 state() { return r(2, 0x88) & 0xF; }
  // Bit 4 of R(2,0x84). It is set only together with state 0xA in every case below.
  bool pbox_trained() { return (r(2, 0x84) >> 4) & 1; }
  // The clock registers of the first DDR3-800 clock point (both buffers run at 0x92).
  void clocks(u32 ratio = 0x12, u32 crossing = 0x0C | 0x12 << 5) {
    w(0, 0x54, ratio);
    w(2, 0x64, crossing);
  }
  // Apply, start, and wait long enough for the training.
  void train() {
    clocks();
    // Bit 0 applies the clock settings. It reads back as 0, and a start without it first raises a
    // violation.
    w(2, 0x6C, 1);
    // Bit 1 starts training. 10 ms is enough, since the state sequence case is still training
    // (state 3) after 4 ms and trained after 10 ms.
    w(2, 0x6C, 2);
    wait(10 * kMillisecond);
    EXPECT_EQ(state(), 0xA);  // model events run at the next access
  }
};

// ---------------------------------------------------------------- clock points

TEST(SmiClock, RateByteFollowsTheClockRegisters) {
  // Pairs of R(0,0x54) and R(2,0x64) values with the rate byte each should produce.
  struct Case {
    u32 r0_54, r2_64;
    int byte;  // -1: no clock point
  } cases[] = {
      {0x12, 0x0C | 0x12 << 5, 0x92},       // DDR3-800, second processor type, class 0
      {0x16, 0x10 | 0x16 << 5, 0x96},       // DDR3-978, class 4
      {0x18, 0x18 | 0x18 << 5, 0x98},       // DDR3-1067, class 12
      {0x18, 0x01 | 0x01 << 5, 0x98},       // DDR3-1067 of the first processor type (row 71)
      {0xFF12, 0x0C | 0x12 << 5, 0x92},     // only bits 5:0 of R(0,0x54) count
      {0x12, 0x0C | 0x12 << 5 | 0xFFFF0000u, 0x92},  // nor the upper fields of R(2,0x64)
      {0x12, 0, -1},                        // R(2,0x64) at its reset value: no clock
      {0x16, 0x0C | 0x12 << 5, -1},         // ratio of one point, crossing of another
      {0x00, 0x0C | 0x12 << 5, -1},
  };
  // smi_rate_byte returns no value when the pair matches no clock point. That is mapped to -1 here
  // so it compares with Case::byte.
  for (const Case& c : cases) {
    const std::optional<u8> b = smi_rate_byte(c.r0_54, c.r2_64);
    EXPECT_EQ(b ? int(*b) : -1, c.byte) << std::hex << c.r0_54 << " " << c.r2_64;
  }
  // smi_clock_points reports the table length through n.
  int n = 0;
  const SmiClockPoint* p = smi_clock_points(n);
  ASSERT_EQ(n, 72);
  // The rate byte is the DDR ratio with bit 7 set on every row, e.g. ratio 0x12 gives 0x92.
  for (int i = 0; i < n; ++i) EXPECT_EQ(p[i].smi_byte, 0x80 | p[i].ddr_ratio) << "row " << i;
}

// ---------------------------------------------------------------- link state machine

TEST(SmiLinkState, SequencesOfTheLinkControlRegister) {
  // With bit 22 set, a start leaves the link in state 1 instead of training, as the first case's
  // "held in disableB" steps show.
  constexpr u32 kHold = 1u << 22;
  struct Step {
    u32 write;  // R(2,0x6C)
    Nanos wait;
    u8 state;   // R(2,0x88) bits 3:0 after the wait
    bool trained;
  };
  // violations is the total the machine must have recorded after the case's last step.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int violations;
  } cases[] = {
      {"first processor type: disableB, calibrate, disableB, then training",
       {{kHold, 0, 0, false},
        {kHold | 1, 42 * kMicrosecond, 1, false},
        {kHold | 2, 20 * kMillisecond, 1, false},  // held in disableB
        {kHold | 2 | 0x20, 20 * kMillisecond, 2, false},
        {kHold | 2 | 0x20, 20 * kMillisecond, 1, false},
        {0x20, 0, 1, false},
        {0x20 | 1, 10 * kMicrosecond, 1, false},
        {0x70020, 0, 1, false},
        {0x70021, 42 * kMicrosecond, 1, false},
        {0x70022, 4 * kMillisecond, 3, false},  // still training
        {0x70022, 6 * kMillisecond, 0xA, true}},
       0},
      {"second processor type: apply and start",
       {{1, 0, 1, false}, {2, 10 * kMillisecond, 0xA, true}, {2 | 0x100, 0, 0xA, true}},
       0},
      {"apply with the start bit set starts training at once",
       {{kHold | 2, 0, 0, false}, {3, 10 * kMillisecond, 0xA, true}},
       0},
      {"start before the settings were applied",
       {{2, 10 * kMillisecond, 0, false}}, 1},
      {"calibrate outside disableB",
       {{0x20, 0, 0, false}}, 1},
      {"an apply during training abandons it",
       {{1, 0, 1, false}, {2, 1 * kMillisecond, 3, false}, {3 & ~2u, 10 * kMillisecond, 1, false}},
       0},
      {"an apply drops a trained link",
       {{1, 0, 1, false}, {2, 10 * kMillisecond, 0xA, true}, {3, 0, 3, false}, {2, 10 * kMillisecond, 0xA, true}},
       0},
      {"the start bit left set starts nothing again after a failed or held link",
       {{kHold | 1, 0, 1, false}, {kHold | 2, 10 * kMillisecond, 1, false}, {2, 10 * kMillisecond, 1, false}},
       0},
  };
  // Each case gets a fresh Rig with the clock registers written but not yet applied. Steps without
  // bit 0 therefore count as a start before apply.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.clocks();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      // Each step writes the whole control word. Bits left out of a step, such as bit 22, are
      // cleared by it.
      rig.w(2, 0x6C, s.write);
      rig.wait(s.wait);
      EXPECT_EQ(rig.state(), s.state) << "step " << i;
      EXPECT_EQ(rig.pbox_trained(), s.trained) << "step " << i;
      // Checked after every write. Even a value with bit 0 set (e.g. 3) must read back with bit 0
      // clear.
      EXPECT_EQ(rig.r(2, 0x6C) & 1, 0u) << "the apply bit is a pulse";
    }
    EXPECT_EQ(int(rig.m.violations().size()), c.violations) << format_violations(rig.m);
    // Socket 1 branch 0 must stay in Reset whatever socket 0 branch 0 went through.
    EXPECT_EQ(rig.links().state(1, 0), SmiState::Reset) << "another socket's link is untouched";
  }
}

TEST(SmiLinkState, StateAndTrainedBitsAreReadOnlyAndReset) {
  Rig rig;
  rig.train();
  ASSERT_EQ(rig.state(), 0xA);
  // Writing zeros to the state and trained registers must change neither.
  rig.w(2, 0x88, 0);
  rig.w(2, 0x84, 0);
  EXPECT_EQ(rig.state(), 0xA);
  EXPECT_TRUE(rig.pbox_trained());
  // A warm reset drops every link; the plain link registers keep their values.
  rig.m.io_write(0, 0xCF9, 1, 0x06);
  // The write to port 0xCF9 only requests the reset. perform_reset carries it out.
  ASSERT_TRUE(rig.m.reset_pending());
  rig.m.perform_reset();
  EXPECT_EQ(rig.state(), 0);
  EXPECT_FALSE(rig.pbox_trained());
  // Reads back the 0x24C written by train(), so the warm reset kept the clock-crossing register.
  EXPECT_EQ(rig.r(2, 0x64), 0x0Cu | 0x12 << 5);
  EXPECT_TRUE(NoViolations(rig.m));
}

TEST(SmiLinkState, LaneSettingsNeedTheUnlockBit) {
  // R(1,x) lane registers on either branch. Writes are kept only when the word at offset 0x294
  // holds 1.
  struct Case {
    int branch, f, x;
    bool unlocked;
  } cases[] = {{0, 1, 0xC4, false}, {1, 1, 0xC8, false}, {0, 1, 0xD0, false}, {1, 1, 0xC8, true}, {0, 1, 0xD0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.branch) + " " + std::to_string(c.x));
    Rig rig("{}", c.branch);
    // Offset 0x294 is written without the branch offset, so one word unlocks branch 1's registers
    // as well.
    rig.wr(0x294, c.unlocked ? 1 : 0);
    rig.w(c.f, c.x, 0x1234);
    EXPECT_EQ(rig.r(c.f, c.x), c.unlocked ? 0x1234u : 0u);
    EXPECT_EQ(rig.m.violations().size(), c.unlocked ? 0u : 1u);
    // A refused write leaves the register at 0 and records exactly one violation naming the lock.
    if (!c.unlocked) EXPECT_NE(rig.m.violations()[0].what.find("locked"), std::string::npos);
  }
}

// ---------------------------------------------------------------- training against the truth

TEST(SmiTraining, OutcomeFollowsLaneTruthBufferAndClock) {
  // failover0 and failover1 are the expected R(2,0x7C) and R(2,0x80) for channels 0 and 1.
  // Northbound lane n sets bit n, southbound lane n sets bit 15+n, and a dead clock lane sets bit
  // 26. Example: smi1 with northbound 13, southbound 10 and one clock lane gives 1<<13 | 1<<25 |
  // 1<<26.
  struct Case {
    const char* name;
    const char* links;  // description of socket0.branch1
    std::function<void(Rig&)> setup;
    bool trained;
    u32 failover0, failover1;
    const char* why;
  } cases[] = {
      {"healthy", "{}", nullptr, true, 0, 0, ""},
      {"one dead northbound lane", R"({"smi0": {"dead_nb_lanes": [5]}})", nullptr, true, 1u << 5, 0, ""},
      {"a spare in every direction", R"({"smi1": {"dead_nb_lanes": [13], "dead_sb_lanes": [10], "dead_clock_lanes": 1}})",
       nullptr, true, 0, 1u << 13 | 1u << 25 | 1u << 26, ""},
      {"both channels fail over", R"({"smi0": {"dead_sb_lanes": [0]}, "smi1": {"dead_nb_lanes": [0]}})", nullptr, true,
       1u << 15, 1u, ""},
      {"two dead northbound lanes", R"({"smi1": {"dead_nb_lanes": [2, 9]}})", nullptr, false, 0, 0,
       "SMI channel 1: 2 dead northbound lanes"},
      {"two dead southbound lanes", R"({"smi0": {"dead_sb_lanes": [1, 4]}})", nullptr, false, 0, 0,
       "SMI channel 0: 2 dead southbound lanes"},
      {"both clock lanes", R"({"smi0": {"dead_clock_lanes": 2}})", nullptr, false, 0, 0, "both clock lanes dead"},
      {"buffer held in reset", "{}", [](Rig& r) { r.buffer(1).held = true; }, false, 0, 0,
       "SMI channel 1: the memory buffer does not answer"},
      {"buffer at another SMI rate", "{}", [](Rig& r) { r.buffer(0).frequency = 0x96; }, false, 0, 0,
       "runs its SMI side at 0x96, the processor at 0x92"},
      {"buffer frequency not applied", "{}", [](Rig& r) { r.buffer(0).frequency = 0x12; }, false, 0, 0,
       "was not applied"},
      {"clock crossing never programmed", "{}", [](Rig& r) { r.w(2, 0x64, 0); }, false, 0, 0, "no SMI clock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The description and the Rig both target branch 1, so registers and buffers resolve to socket
    // 0 branch 1.
    Rig rig(std::string(R"({"socket0.branch1": )") + c.links + "}", 1);
    rig.clocks();
    if (c.setup) c.setup(rig);
    rig.w(2, 0x6C, 1);
    rig.w(2, 0x6C, 2);
    rig.wait(10 * kMillisecond);
    EXPECT_EQ(rig.pbox_trained(), c.trained);
    // A failed training leaves the link in state 1, not 0.
    EXPECT_EQ(rig.state(), c.trained ? 0xA : 1);
    EXPECT_EQ(rig.r(2, 0x7C), c.failover0);
    EXPECT_EQ(rig.r(2, 0x80), c.failover1);
    // Exactly one training record per case, since only one start is written.
    ASSERT_EQ(rig.links().trainings().size(), 1u);
    const SmiTrainingRecord& t = rig.links().trainings()[0];
    EXPECT_EQ(t.branch, 1);
    EXPECT_EQ(t.passed, c.trained);
    EXPECT_NE(t.why.find(c.why), std::string::npos) << t.why;
    // Branch 0 of the same socket, with the same fake buffers, is not affected by branch 1's lanes.
    EXPECT_EQ(rig.links().failover(0, 0, 0), 0u);
    EXPECT_TRUE(NoViolations(rig.m));
  }
}

// What a power-good retry meets: the lane truth outlives every reset; a
// marginal channel trains once the platform went through its power cycles.
TEST(SmiTraining, LaneTruthAcrossResets) {
  struct Case {
    const char* name;
    const char* smi0;
    std::vector<u32> resets;    // 0x06 warm, 0x0E power cycle, before each retraining
    std::vector<bool> trained;  // at power-on, then after each reset
  } cases[] = {
      {"two dead lanes stay dead", R"({"dead_nb_lanes": [2, 9]})", {0x0E, 0x0E, 0x0E}, {false, false, false, false}},
      {"heals after one power cycle", R"({"dead_nb_lanes": [2, 9], "heal_after_power_cycles": 1})", {0x06, 0x0E, 0x06},
       {false, false, true, true}},
      {"a spare lane stays in use", R"({"dead_sb_lanes": [4]})", {0x0E}, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(std::string(R"({"socket0.branch0": {"smi0": )") + c.smi0 + "}}");
    // Pass 0 is the power-on training. Each later pass first performs resets[i-1]. Example "heals
    // after one power cycle": the warm reset (0x06) leaves the lanes dead, the power cycle (0x0E)
    // heals them, and the link stays trained after the final warm reset.
    for (size_t i = 0; i < c.trained.size(); ++i) {
      if (i > 0) {
        rig.m.io_write(0, 0xCF9, 1, c.resets[i - 1]);
        ASSERT_TRUE(rig.m.reset_pending());
        rig.m.perform_reset();
        EXPECT_EQ(rig.state(), 0);
      }
      // Clocks are rewritten and reapplied every pass, so each pass trains with the same settings
      // whatever the reset kept.
      rig.clocks();
      rig.w(2, 0x6C, 1);
      rig.w(2, 0x6C, 2);
      rig.wait(10 * kMillisecond);
      EXPECT_EQ(rig.pbox_trained(), c.trained[i]) << "pass " << i;
    }
    EXPECT_TRUE(NoViolations(rig.m));
  }
}

// ---------------------------------------------------------------- fast reset

TEST(SmiFastReset, RetrainTimingFaultsAndCommandToData) {
  // Cases: a healthy link retrains to 0xA and both buffers see one fast reset. A link that never
  // returns stays in state 0. A command-to-data setting that does not take still retrains, but the
  // buffers are not told. An untrained link ends in state 1 with no buffer fast reset.
  struct Case {
    const char* name;
    const char* links;
    bool train_first;
    u8 state_after;  // 1 ms after the fast reset
    int buffer_fast_resets;
  } cases[] = {
      {"healthy trained link", "{}", true, 0xA, 1},
      {"never returns", R"({"socket0.branch0": {"retrain_never_completes": true}})", true, 0, 0},
      {"command-to-data does not take", R"({"socket0.branch0": {"cmd2data_not_applied": true}})", true, 0xA, 0},
      {"link not trained before", "{}", false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.links);
    rig.clocks();
    rig.w(2, 0x6C, 1);
    // Without this block only the apply is written, so the untrained case enters the fast reset
    // from state 1.
    if (c.train_first) {
      rig.w(2, 0x6C, 2);
      rig.wait(10 * kMillisecond);
    }
    // Bit 11 of this branch's MC 0x2CF8 triggers the fast reset only on a change from clear to
    // set.
    const u32 mc = rig.mc_offset(0x2CF8);
    rig.wr(mc, 0x7);                // bit 11 clear
    rig.wr(mc, 0x7 | 1u << 11);     // set: the link drops
    EXPECT_EQ(rig.state(), 0);
    EXPECT_FALSE(rig.pbox_trained());
    // At 90 us the link must still be down. By 110 us the retraining has finished, giving
    // state_after.
    rig.wait(90 * kMicrosecond);
    EXPECT_EQ(rig.state(), 0) << "still retraining";
    rig.wait(20 * kMicrosecond);
    EXPECT_EQ(rig.state(), c.state_after);
    // The state must not move on in the next 10 ms.
    rig.wait(10 * kMillisecond);
    EXPECT_EQ(rig.state(), c.state_after);
    // The buffers are counted after bit 11 is cleared again.
    rig.wr(mc, 0x7);
    EXPECT_EQ(rig.buffer(0).fast_resets, c.buffer_fast_resets);
    EXPECT_EQ(rig.buffer(1).fast_resets, c.buffer_fast_resets);
    // Bit 11 written set again without the clear first is no new fast reset.
    rig.wr(mc, 0x7 | 1u << 11);
    rig.wr(mc, 0x7 | 1u << 11);
    const auto trainings = rig.links().trainings().size();
    rig.wr(mc, 0x7 | 1u << 11);
    EXPECT_EQ(rig.links().trainings().size(), trainings);
    EXPECT_TRUE(NoViolations(rig.m));
  }
}

// ---------------------------------------------------------------- in-band path

constexpr u32 kReadControl = 0x07E0CEB0;
// Like kReadControl (which already has bits 21 through 26 set), a write control is combined below
// with byte enables in bits 24:21 and a channel mask in bits 26:25, where bit 25 is channel 0. A
// write with no channel bit is a violation.
constexpr u32 kWriteControl = 0x0001CE30;

// Bits 23:21 carry the DDR port, bit 16 must be set, bit 14 marks a write, the sequence goes at
// bit 12, bits 10:8 take address bits 14:12 as the function, and bits 7:2 the dword register.
// Example: (1, 0x2000108A) gives 0x200000 | 0x10000 | 0x100 | 0x88 = 0x00210188, which the fake
// serves from key(1,1,0x88).
u32 command_word(u8 ddr, u32 address, bool write = false, int sequence = 0) {
  return u32(ddr & 7) << 21 | 1u << 16 | (write ? 1u << 14 : 0) | u32(sequence) << 12 |
         ((address >> 12) & 7) << 8 | (address & 0xFC);
}

struct Outcome {
  u32 control;  // MC 0x28A0 after the poll
  bool valid;   // MC 0x2A78 bit 0
  u32 data0, data1;
};

// One transaction as the firmware starts it, polled every microsecond for up to 25 us.
Outcome inband(Rig& rig, u32 command, u32 data, u32 control) {
  // Clears the valid flag so a failed transaction cannot show a stale valid bit.
  rig.wr(rig.mc_offset(0x2A78), 0);
  rig.wr(rig.mc_offset(0x2894), 0);
  rig.wr(rig.mc_offset(0x2898), command);
  rig.wr(rig.mc_offset(0x289C), data);
  // The control word goes in three writes: plain, then with bit 1, then with bits 1 and 0. Bit 0
  // starts the transaction.
  rig.wr(rig.mc_offset(0x28A0), control);
  rig.wr(rig.mc_offset(0x28A0), control | 2);
  rig.wr(rig.mc_offset(0x28A0), control | 3);
  u32 c = 0;
  // Bit 0 stays set while the transaction runs. On success both low bits read 0, on failure 3.
  // After 25 polls the last value is returned either way.
  for (int i = 0; i < 25; ++i) {
    c = rig.rd(rig.mc_offset(0x28A0));
    if (!(c & 1)) break;
    rig.wait(kMicrosecond);
  }
  // 0x2A70 and 0x2A74 hold the data read from channels 0 and 1.
  return {c, (rig.rd(rig.mc_offset(0x2A78)) & 1) != 0, rig.rd(rig.mc_offset(0x2A70)), rig.rd(rig.mc_offset(0x2A74))};
}

TEST(SmiInband, ReadsBothBuffersAndWritesTheMaskedOnes) {
  for (int branch = 0; branch < 2; ++branch) {
    SCOPED_TRACE(branch);
    Rig rig("{}", branch);
    rig.train();
    // The same register holds different values in the two buffers, so each result shows which
    // channel it came from.
    rig.buffer(0).regs[FakeBuffer::key(1, 1, 0x88)] = 0x11112222;
    rig.buffer(1).regs[FakeBuffer::key(1, 1, 0x88)] = 0x33334444;
    // A read of 0x2000108A on DDR port 1 reads dword 0x88 of function 1 from both buffers.
    Outcome o = inband(rig, command_word(1, 0x2000108A), 0, kReadControl);
    EXPECT_EQ(o.control & 3, 0u);
    EXPECT_TRUE(o.valid);
    EXPECT_EQ(o.data0, 0x11112222u);
    EXPECT_EQ(o.data1, 0x33334444u);
    // Port 0 maps to key(0,1,0x88), which was never written and reads as 0.
    o = inband(rig, command_word(0, 0x2000108A), 0, kReadControl);  // port 0: another register
    EXPECT_TRUE(o.valid);
    EXPECT_EQ(o.data0, 0u);
    EXPECT_EQ(o.data1, 0u);
    // A 1-byte write to register 0x57 on SMI channel 1: byte enables 0x8, value shifted by 24.
    o = inband(rig, command_word(0, 0x10001057, true, 1), 0x92u << 24, kWriteControl | (1u << 26) | (0x8u << 21));
    EXPECT_EQ(o.control & 3, 0u);
    // Register 0x57 lands in key(0,1,0x54). Only the top byte changes, per byte enable 0x8.
    EXPECT_EQ(rig.buffer(1).regs[FakeBuffer::key(0, 1, 0x54)], 0x92000000u);
    // Channel 1 alone was selected by bit 26, so channel 0 saw no write at all.
    EXPECT_EQ(rig.buffer(0).writes, 0);
    // A dword write to both.
    o = inband(rig, command_word(1, 0x400030F0, true, 0), 0xCAFE0001, kWriteControl | (3u << 25) | (0xFu << 21));
    EXPECT_EQ(o.control & 3, 0u);
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(rig.buffer(ch).regs[FakeBuffer::key(1, 3, 0xF0)], 0xCAFE0001u);
    // Two reads and two writes give four entries. The dword write covers both channels (mask 3)
    // and takes kInbandTime.
    const auto& log = rig.links().inband_log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].end - log[3].start, SmiLinks::kInbandTime);
    EXPECT_TRUE(log[3].write);
    EXPECT_EQ(log[3].channels, 3);
    EXPECT_TRUE(NoViolations(rig.m));
  }
}

TEST(SmiInband, FailsWhileTheLinkOrBufferCannotCarryIt) {
  struct Case {
    const char* name;
    const char* links;
    std::function<void(Rig&)> setup;
    // -1 means no attempt succeeds, so all six attempts count as failures.
    int failures;  // transactions that fail before one succeeds (-1: none succeeds)
    const char* why;
  } cases[] = {
      {"link never trained", "{}", [](Rig&) {}, -1, "the link is not trained (state 0x0)"},
      {"link dropped by an apply", "{}", [](Rig& r) { r.train(); r.w(2, 0x6C, 1); }, -1, "not trained (state 0x1)"},
      {"buffer held in reset", "{}", [](Rig& r) { r.train(); r.buffer(1).held = true; }, -1,
       "SMI channel 1: the memory buffer is held in reset"},
      {"three transient failures", R"({"socket0.branch0": {"inband_transient": 3}})", [](Rig& r) { r.train(); }, 3,
       "fault: transient in-band failure"},
      {"four transient failures", R"({"socket0.branch0": {"inband_transient": 4}})", [](Rig& r) { r.train(); }, 4,
       "fault: transient in-band failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.links);
    c.setup(rig);
    int failed = 0;
    // At most six attempts. With inband_transient 3, attempts 0 to 2 fail and attempt 3 succeeds.
    for (int attempt = 0; attempt < 6; ++attempt) {
      const Outcome o = inband(rig, command_word(0, 0x400030F0), 0, kReadControl);
      if ((o.control & 3) == 0) {
        EXPECT_TRUE(o.valid);
        break;
      }
      EXPECT_EQ(o.control & 3, 3u) << "a failure sets bit 1 and leaves bit 0 set";
      EXPECT_FALSE(o.valid);
      ++failed;
      // The firmware writes it back with bit 1 set and bit 0 clear: both clear.
      rig.wr(rig.mc_offset(0x28A0), (o.control | 2) & ~1u);
      EXPECT_EQ(rig.rd(rig.mc_offset(0x28A0)) & 3, 0u);
    }
    EXPECT_EQ(failed, c.failures < 0 ? 6 : c.failures);
    ASSERT_FALSE(rig.links().inband_log().empty());
    // The first entry holds the reason of the first attempt, which fails in every case here.
    EXPECT_NE(rig.links().inband_log()[0].why.find(c.why), std::string::npos) << "[" << rig.links().inband_log()[0].why << "]";
    EXPECT_TRUE(NoViolations(rig.m));
  }
}

TEST(SmiInband, ImmediateRestartAfterAFailureAndBrokenCommands) {
  Rig rig(R"({"socket0.branch0": {"inband_transient": 1}})");
  rig.train();
  // A write fails once; started again at once with the same sequence bit, it goes through.
  const u32 control = kWriteControl | (1u << 25) | (0xFu << 21);
  Outcome o = inband(rig, command_word(0, 0x400030F0, true, 1), 7, control);
  ASSERT_EQ(o.control & 3, 3u);
  // This write clears the failure, and the next one restarts the same command with the same
  // sequence bit.
  rig.wr(rig.mc_offset(0x28A0), (o.control | 2) & ~1u);
  rig.wr(rig.mc_offset(0x28A0), ((o.control | 2) & ~1u) | 1);
  rig.wait(5 * kMicrosecond);
  EXPECT_EQ(rig.rd(rig.mc_offset(0x28A0)) & 3, 0u);
  EXPECT_EQ(rig.buffer(0).regs[FakeBuffer::key(0, 3, 0xF0)], 7u);
  EXPECT_TRUE(NoViolations(rig.m));
  // Rule breaks: a start while one runs, a command without bit 16, a write to no channel.
  rig.wr(rig.mc_offset(0x2898), command_word(0, 0x400030F0));
  rig.wr(rig.mc_offset(0x28A0), kReadControl | 1);
  rig.wr(rig.mc_offset(0x28A0), kReadControl | 1);
  rig.wait(5 * kMicrosecond);
  // The same command without bit 16 fails (both low bits set): second violation.
  o = inband(rig, command_word(0, 0x400030F0) & ~(1u << 16), 0, kReadControl);
  EXPECT_EQ(o.control & 3, 3u);
  // Bit 1 written with bit 0 clear clears the failed state before the next transaction.
  rig.wr(rig.mc_offset(0x28A0), 2);
  // A write whose control has byte enables but no channel bit: third violation.
  inband(rig, command_word(0, 0x400030F0, true), 1, kWriteControl | (0xFu << 21));
  ASSERT_EQ(rig.m.violations().size(), 3u) << format_violations(rig.m);
  EXPECT_NE(rig.m.violations()[0].what.find("while the last one is still running"), std::string::npos);
  EXPECT_NE(rig.m.violations()[1].what.find("without bit 16"), std::string::npos);
  EXPECT_NE(rig.m.violations()[2].what.find("no SMI channel"), std::string::npos);
}

// Each call builds and trains its own machine, so two calls with the same description start from
// identical state. Both buffers hold the same value, so any difference in a read comes from
// corruption.
std::vector<InbandRecord> corrupted_reads(const std::string& links, int reads) {
  Rig rig(links);
  rig.train();
  rig.buffer(0).regs[FakeBuffer::key(0, 3, 0xF0)] = 0x12345678;
  rig.buffer(1).regs[FakeBuffer::key(0, 3, 0xF0)] = 0x12345678;
  for (int i = 0; i < reads; ++i) inband(rig, command_word(0, 0x400030F0), 0, kReadControl);
  return rig.links().inband_log();
}

TEST(SmiInband, CorruptionIsSeededAndFlipsOneBit) {
  const std::string every = R"({"socket0.branch0": {"smi1": {"corrupt_inband_reads": {"one_in": 1}}}})";
  // With one_in 1 every channel-1 read is corrupted by a single flipped bit, and channel 0 stays
  // clean.
  for (const InbandRecord& r : corrupted_reads(every, 20)) {
    EXPECT_EQ(r.data[0], 0x12345678u) << "channel 0 is clean";
    EXPECT_EQ(std::popcount(r.data[1] ^ 0x12345678u), 1);
    EXPECT_TRUE(r.corrupted[1]);
  }
  const std::string some = R"({"socket0.branch0": {"smi0": {"corrupt_inband_reads": {"one_in": 4, "seed": 9}}}})";
  // With one_in 4, about 50 of 200 reads should be hit. The bounds 25 and 80 allow for the seeded
  // spread.
  const auto a = corrupted_reads(some, 200), b = corrupted_reads(some, 200);
  const auto other = corrupted_reads(R"({"socket0.branch0": {"smi0": {"corrupt_inband_reads": {"one_in": 4, "seed": 10}}}})", 200);
  int hits = 0, same = 0, differ = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    hits += a[i].corrupted[0];
    same += a[i].data[0] == b[i].data[0];
    differ += a[i].data[0] != other[i].data[0];
  }
  EXPECT_EQ(same, 200) << "same description, same corruption";
  EXPECT_GT(hits, 25);
  EXPECT_LT(hits, 80);
  EXPECT_GT(differ, 0) << "another seed, other reads";
}

// The real buffer model at the far end: identity read in band, a write
// that lands, the command-to-data setting a fast reset puts in force, and
// the reset line.
TEST(SmiInband, ReachesTheMemoryBufferModel) {
  // A one-socket platform with a DIMM type, so the memory system provides its own buffer models
  // instead of fakes.
  Machine m(parse_platform(R"({"name": "links", "timing": {"access_ns": 100, "time_limit_s": 600},
      "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}}, "sockets": [{"socket": 0}],
      "memory": {"dimm": "4g-2rx4-1333-rdimm"}})",
                           (fs::path(SIM_PLATFORMS) / "links.json").string()));
  MemorySystem& mem = *m.find_device<MemorySystem>();
  auto rd = [&](u32 offset) { return static_cast<u32>(m.mem_read(0, kWindow + offset, 4)); };
  auto wr = [&](u32 offset, u32 value) { m.mem_write(0, kWindow + offset, 4, value); };
  // Unlike inband, this lambda neither clears 0x2894 nor writes the plain control word first. It
  // waits a fixed 25 us and returns the control's low two bits: 0 on success, 3 on failure.
  auto transaction = [&](u32 command, u32 data, u32 control) {
    wr(0x2A78, 0);
    wr(0x2898, command);
    wr(0x289C, data);
    wr(0x28A0, control | 2);
    wr(0x28A0, control | 3);
    m.advance(0, 25 * kMicrosecond);
    return rd(0x28A0) & 3;
  };
  for (int c = 0; c < 2; ++c) {
    MemoryBuffer* b = mem.buffer(0, 0, c);
    ASSERT_NE(b, nullptr);
    // Releases each buffer's reset line. In-band transactions fail while it is held.
    b->set_reset_line(false, m.now());
    // What the SMBus stage leaves behind: the SMI frequency applied, a command-to-data setting.
    ASSERT_TRUE(b->config_write(0, 1, 0x54, 0x92u << 24, 0x8));
    ASSERT_TRUE(b->config_write(0, 1, 0xE8, 0x35, 0x1));
  }
  // Branch 0's R(0,0x54), R(2,0x64) and R(2,0x6C), written as raw offsets: clocks, then apply,
  // then start.
  wr(0xC054, 0x12);
  wr(0xC264, 0x0C | 0x12 << 5);
  wr(0xC26C, 1);
  wr(0xC26C, 2);
  m.advance(0, 10 * kMillisecond);
  // On failure the message shows why the first training failed.
  ASSERT_EQ(rd(0xC288) & 0xF, 0xAu) << (mem.links().trainings().empty() ? "" : mem.links().trainings()[0].why);
  // Address 0x40000000 selects function 0, register 0 on port 0, where the buffer model holds its
  // identification word.
  EXPECT_EQ(transaction(command_word(0, 0x40000000), 0, kReadControl), 0u);
  EXPECT_EQ(rd(0x2A70), BufferDesc::kMb2Identification);
  EXPECT_EQ(rd(0x2A74), BufferDesc::kMb2Identification);
  // Bit 26 alone (2u << 25) selects channel 1, so only buffer 1 takes the 0x55.
  EXPECT_EQ(transaction(command_word(1, 0x400030F0, true, 1), 0x55, kWriteControl | 2u << 25 | 0xFu << 21), 0u);
  EXPECT_EQ(mem.buffer(0, 0, 1)->peek(1, 3, 0xF0), 0x55u);
  EXPECT_EQ(mem.buffer(0, 0, 0)->peek(1, 3, 0xF0), 0u);
  // Clear, then set bit 11: a fast reset. 200 us is more than the retrain needs (about 110 us
  // above).
  wr(0x2CF8, 0);
  wr(0x2CF8, 1u << 11);
  m.advance(0, 200 * kMicrosecond);
  EXPECT_EQ(rd(0xC288) & 0xF, 0xAu);
  wr(0x2CF8, 0);
  // The 0x35 written to byte 0 of register 0xE8 reads back in bits 15:8 on both buffers after the
  // fast reset.
  for (int c = 0; c < 2; ++c) EXPECT_EQ((mem.buffer(0, 0, c)->peek(0, 1, 0xE8) >> 8) & 0xFF, 0x35u) << c;
  mem.buffer(0, 0, 1)->set_reset_line(true, m.now());
  // With channel 1's reset line held, a read over both channels fails with both low bits set.
  EXPECT_EQ(transaction(command_word(0, 0x40000000), 0, kReadControl), 3u);
  EXPECT_NE(mem.links().inband_log().back().why.find("held in reset"), std::string::npos);
  EXPECT_TRUE(NoViolations(m));
}

// ---------------------------------------------------------------- link request doorbell

TEST(SmiLinkRequest, DoorbellClearsAfter20usAndKeepsTheRequest) {
  Rig rig;
  // 0x4C0 and 0x4BC become the request's code and target, and 0x8A0 bit 0 rings the doorbell.
  rig.wr(0x4C0, 1);
  rig.wr(0x4BC, 13);
  rig.wr(0x8A0, 1);
  // After 10 us the doorbell is still set, and writing 0 does not clear it. By 20 us the processor
  // has cleared it and logged one request.
  rig.wait(10 * kMicrosecond);
  EXPECT_EQ(rig.rd(0x8A0) & 1, 1u);
  rig.wr(0x8A0, 0);  // only the processor clears it
  EXPECT_EQ(rig.rd(0x8A0) & 1, 1u);
  rig.wait(10 * kMicrosecond);
  EXPECT_EQ(rig.rd(0x8A0) & 1, 0u);
  ASSERT_EQ(rig.links().link_requests().size(), 1u);
  EXPECT_EQ(rig.links().link_requests()[0].code, 1u);
  EXPECT_EQ(rig.links().link_requests()[0].target, 13u);
  EXPECT_TRUE(NoViolations(rig.m));
  // Ringing twice without waiting for the clear is one violation.
  rig.wr(0x8A0, 1);
  rig.wr(0x8A0, 1);
  ASSERT_EQ(rig.m.violations().size(), 1u);
  EXPECT_NE(rig.m.violations()[0].what.find("rung while the last one is pending"), std::string::npos);
  // The request words survive a warm reset, the doorbell does not; a power cycle clears them.
  rig.m.io_write(0, 0xCF9, 1, 0x06);
  rig.m.perform_reset();
  // After the warm reset the doorbell reads 0 while both request words keep their values. The
  // power cycle below clears them.
  EXPECT_EQ(rig.rd(0x8A0), 0u);
  EXPECT_EQ(rig.rd(0x4C0), 1u);
  EXPECT_EQ(rig.rd(0x4BC), 13u);
  rig.m.io_write(0, 0xCF9, 1, 0x0E);
  rig.m.perform_reset();
  EXPECT_EQ(rig.rd(0x4C0), 0u);
}

// The waits without a bound end as hangs that name the register polled.
TEST(SmiLinkHangs, UnboundedWaitsNameWhatWasPolled) {
  struct Case {
    const char* name;
    const char* links;
    // Runs on a fiber as the firmware's only code and reaches the machine through the active host
    // port.
    void (*routine)(int);
    u32 polled;
  } cases[] = {
      {"doorbell stuck", R"({"doorbell_stuck": [0]})",
       [](int) {
         // With doorbell_stuck [0], socket 0's doorbell never clears, so this loop never ends.
         sillet::ActiveHostPort().MemWrite(kWindow + 0x8A0, 4, 1);
         while (sillet::ActiveHostPort().MemRead(kWindow + 0x8A0, 4) & 1) {
         }
       },
       kWindow + 0x8A0},
      {"link never returns after a fast reset", R"({"socket0.branch1": {"retrain_never_completes": true}})",
       [](int) {
         auto& p = sillet::ActiveHostPort();
         // Trains branch 1 through raw offsets (0xC054 + 0x800 and so on), waits for 0xA, then
         // fast-resets it through branch 1's 0x3CF8. Since the retrain never completes, the second
         // loop polls forever.
         p.MemWrite(kWindow + 0xC854, 4, 0x12);
         p.MemWrite(kWindow + 0xCA64, 4, 0x0C | 0x12 << 5);
         p.MemWrite(kWindow + 0xCA6C, 4, 1);
         p.MemWrite(kWindow + 0xCA6C, 4, 2);
         while ((p.MemRead(kWindow + 0xCA88, 4) & 0xF) != 0xA) {
         }
         p.MemWrite(kWindow + 0x3CF8, 4, 0);
         p.MemWrite(kWindow + 0x3CF8, 4, 1u << 11);
         while ((p.MemRead(kWindow + 0xCA88, 4) & 0xF) != 0xA) {
         }
       },
       kWindow + 0xCA88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform p = link_platform(c.links);
    // Only socket 0 is kept, so cpu 0 is the only processor to run the routine.
    p.sockets.resize(1);
    Machine m(std::move(p));
    FakeBuffer buffers[2][2];
    // The callback ignores the socket and hands out the local fakes by branch and channel.
    m.find_device<MemorySystem>()->links().set_buffers(
        [&buffers](int, int b, int ch) -> LinkBuffer* { return &buffers[b][ch]; });
    FiberBackend backend(m);
    backend.run(c.routine);
    ASSERT_EQ(m.outcome(), RunOutcome::Hang);
    const auto status = m.cpu_status();
    // The hang report for cpu 0 must name exactly one polled address, and it must be the one its
    // loop reads.
    ASSERT_EQ(status.at(0).polled.size(), 1u);
    EXPECT_EQ(status[0].polled[0].address, c.polled);
    EXPECT_TRUE(NoViolations(m));
  }
}

// ---------------------------------------------------------------- description

TEST(SmiLinkDescription, KeysAndBadEntries) {
  // Lane numbers may be given as strings such as "0xA" (lane 10, so bit 10), the seed "0x55" as
  // well. doorbell_stuck [1, 3] becomes the socket mask 0xA.
  const Platform p = link_platform(R"({"socket1.branch0": {"smi1": {"dead_nb_lanes": [2], "dead_sb_lanes": ["0xA"],
      "dead_clock_lanes": 1, "heal_after_power_cycles": 2, "corrupt_inband_reads": {"one_in": 8, "seed": "0x55"}},
      "retrain_never_completes": true, "inband_transient": 3, "cmd2data_not_applied": true},
      "doorbell_stuck": [1, 3]})");
  const SmiBranchLinkDesc& b = p.memory.links.at(1, 0);
  EXPECT_EQ(b.channel[1].dead_nb, 1u << 2);
  EXPECT_EQ(b.channel[1].dead_sb, 1u << 10);
  EXPECT_EQ(b.channel[1].dead_clock, 1);
  EXPECT_EQ(b.channel[1].heal_after_power_cycles, 2);
  EXPECT_EQ(b.channel[1].corrupt_one_in, 8u);
  EXPECT_EQ(b.channel[1].corrupt_seed, 0x55u);
  // Keys not given keep their defaults: channel 0 has no dead lanes, and other branches have no
  // faults.
  EXPECT_EQ(b.channel[0].dead_nb, 0u);
  EXPECT_TRUE(b.retrain_never_completes);
  EXPECT_EQ(b.inband_transient, 3);
  EXPECT_TRUE(b.cmd2data_not_applied);
  EXPECT_EQ(p.memory.links.doorbell_stuck, 0xA);
  EXPECT_FALSE(p.memory.links.at(0, 0).retrain_never_completes);

  // Each entry must be rejected with a PlatformError whose message contains `error`. The limits
  // shown are northbound lanes 0 to 13, southbound lanes 0 to 10, at most 2 clock lanes, and
  // sockets 0 to 3.
  struct Case {
    const char* links;
    const char* error;
  } cases[] = {
      {R"([])", "links.json: memory.links: expected an object"},
      {R"({"socket4.branch0": {}})", "memory.links.socket4.branch0: expected \"socketN.branchN\""},
      {R"({"socket0": {}})", "memory.links.socket0: expected \"socketN.branchN\""},
      {R"({"socket0.branch0.smi0": {}})", "memory.links.socket0.branch0.smi0: expected"},
      {R"({"socket0.branch0": {"smi2": {}}})", "memory.links.socket0.branch0: unknown key \"smi2\""},
      {R"({"socket0.branch0": {"smi0": {"dead_nb_lanes": [14]}}})",
       "memory.links.socket0.branch0.smi0.dead_nb_lanes[0]: northbound data lanes are 0 to 13"},
      {R"({"socket0.branch0": {"smi0": {"dead_sb_lanes": [11]}}})", "southbound data lanes are 0 to 10"},
      {R"({"socket0.branch0": {"smi0": {"dead_sb_lanes": [3, 3]}}})", "dead_sb_lanes[1]: lane 3 listed twice"},
      {R"({"socket0.branch0": {"smi0": {"dead_nb_lanes": 3}}})", "dead_nb_lanes: expected a list of lane numbers"},
      {R"({"socket0.branch0": {"smi0": {"dead_clock_lanes": 3}}})", "smi0.dead_clock_lanes: value out of range"},
      {R"({"socket0.branch0": {"smi0": {"corrupt_inband_reads": {"seed": 1}}}})", "missing \"one_in\""},
      {R"({"socket0.branch0": {"smi0": {"corrupt_inband_reads": {"one_in": 0}}}})", "one_in: expected 1 or more"},
      {R"({"socket0.branch0": {"inband_transient": -1}})", "inband_transient: negative value"},
      {R"({"socket0.branch0": {"retrain_never_completes": 1}})", "retrain_never_completes: expected true or false"},
      {R"({"doorbell_stuck": [4]})", "memory.links.doorbell_stuck[0]: value out of range"},
      {R"({"doorbell_stuck": "yes"})", "doorbell_stuck: expected true, false or a list of sockets"},
  };
  for (const Case& c : cases) {
    try {
      link_platform(c.links);
      // Reached only if parsing succeeded. Only PlatformError is caught, so any other exception
      // ends the test.
      ADD_FAILURE() << "accepted: " << c.links;
    } catch (const PlatformError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what() << "\nwanted: " << c.error;
    }
  }
}

}  // namespace
}  // namespace sim
