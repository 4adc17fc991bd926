// The resource split and the decoder target lists on plain data, the IOL
// entry writes against a recording port, and the slot encodings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QpiRc/QpiSad.h"
#include "QpiRc/QpiStage.h"
#include "QpiStop.h"
#include "frame/HostPort.h"

namespace qpi_test {
namespace {

using namespace sillet;

// Base of the local socket's register window; the IOL select, PLD and PRM registers are expected
// at offsets 0x40F0, 0x40F4 and 0x40F8 from it.
constexpr u32 kLocalWindow = 0xFEB20000;

// Records memory accesses; the IOL registers of the local window keep what
// is written per selected entry so partial updates can be seen.
class RecordingPort final : public HostPort {
 public:
  // One recorded memory access: for a read, the value the port returned; for a write, the written
  // value cut to 32 bits.
  struct Op {
    bool write;
    PhysAddr address;
    u32 value;
  };
  std::vector<Op> ops;
  // PLD value returned for each of the eight IOL entries, indexed by the low three bits of the
  // last select write.
  u32 pld[8] = {};
  // Last value written to the select register; it decides which pld slot a later PLD read returns.
  u32 select = 0;

  // I/O reads return all ones; MSR, CPUID and block accesses return zeros or are dropped, since
  // these tests only watch single memory accesses.
  u32 IoRead(u16, u8) override { return 0xFFFFFFFF; }
  void IoWrite(u16, u8, u32) override {}
  u64 MsrRead(u32) override { return 0; }
  void MsrWrite(u32, u64) override {}
  void Cpuid(u32, u32, u32 regs[4]) override { regs[0] = regs[1] = regs[2] = regs[3] = 0; }
  // Every read is logged. Only the PLD register of the local window returns data; any other
  // address reads as 0.
  u64 MemRead(PhysAddr a, u8) override {
    const u32 v = a == kLocalWindow + IOL_SAD_PLD ? pld[select & 7] : 0;
    ops.push_back({false, a, v});
    return v;
  }
  // A write to the local select register is also kept in select, so a following PLD read sees the
  // entry just chosen. A select to another socket's address does not change it.
  void MemWrite(PhysAddr a, u8, u64 value) override {
    ops.push_back({true, a, u32(value)});
    if (a == kLocalWindow + IOL_SAD_SELECT) select = u32(value);
  }
  void MemReadBlock(PhysAddr, void*, u32) override {}
  void MemWriteBlock(PhysAddr, const void*, u32) override {}
  void Cache(CacheOp) override {}
  // Throws instead of halting, so a halt inside code under test ends only the current test.
  [[noreturn]] void Halt() override { throw std::runtime_error("halt"); }
};

// The port ActiveHostPort hands out. It must point at a live RecordingPort whenever tested code
// touches memory, and is cleared at the end of the test that sets it.
RecordingPort* port = nullptr;

}  // namespace
}  // namespace qpi_test

namespace sillet {
// Sends every host access of the code under test to the recording port.
HostPort& ActiveHostPort() { return *qpi_test::port; }
// Turns a fatal stop into a QpiStopped exception that carries source, line and condition, so a
// test can catch it and check which stop fired.
[[noreturn]] void QpiFatalStop(const char* source, u32 line, const char* condition) {
  throw qpi_test::QpiStopped{source, line, condition};
}
}  // namespace sillet

namespace qpi_test {
namespace {

// --------------------------------------------------------------- fixtures

struct Board {
  // Parameter block the split reads (weights, windows, legacy IOH) and writes (per-IOH ranges,
  // warnings, totals).
  HostParm block;
  // Socket records; only the IOHs and CPUs given to MakeBoard get valid nodes.
  SocketData sd;
};

// The defaults the stage starts from, with the IOHs and CPUs given.
Board MakeBoard(std::vector<u8> iohs, u8 lioh = 0, std::vector<u8> cpus = {0}) {
  // The same static Board is zeroed and refilled on each call and then returned by copy, so Boards
  // returned earlier keep their values.
  static Board b;
  std::memset(&b, 0, sizeof b);
  // MMIO-low starts 256 MB above this base. With 0x80000000 that gives 15 - 8 = 7 slots of 256 MB,
  // 0x90000000 to 0xFBFFFFFF.
  b.block.MmcfgBase = 0x80000000;
  // The MMIO-high base counts in 4 GB units, as kMmioh shows: 0xFC0 << 32.
  b.block.MmiohBase = 0xFC0;
  b.block.MmiohSize = 1;
  // Equal weights on all three weight sets, so windows split evenly unless a test changes one.
  for (u8 i = 0; i < 4; i++) b.block.IohWeightA[i] = b.block.IohWeightB[i] = b.block.IohWeightC[i] = 1;
  b.block.LiohSocId = lioh;
  // The first CPU listed is the SBSP, or 0 when no CPUs are given.
  b.block.SbspId = cpus.empty() ? 0 : cpus[0];
  for (u8 i : iohs) b.sd.ioh[i].node = Node::Record(i, SOCKET_TYPE_IOH);
  for (u8 s : cpus) b.sd.cpu[s].node = Node::Record(s, SOCKET_TYPE_CPU);
  return b;
}

// Returns bits 15-8 of each nonzero warning word in order. Zero words are skipped, so a word
// 0x0305 gives code 3.
std::vector<u8> WarningCodes(const HostParm& block) {
  std::vector<u8> codes;
  for (u32 w : block.Warnings)
    if (w) codes.push_back(u8(w >> 8));
  return codes;
}

struct Range {
  u64 base, limit;
};
struct Expected {
  Range bus, io, cfg, ioApic, mmioLow, mmioHigh;
};
// A base of all ones marks a range that must stay empty. ExpectRanges then wants the field's
// all-ones value as base and 0 as limit; buses use 255 and 0.
constexpr Range kNone{~0ull, 0};

void ExpectRanges(const HostParm& b, u8 i, const Expected& e) {
  const IohResourceRecord& r = b.IohResource[i];
  SCOPED_TRACE("IOH " + std::to_string(i));
  if (e.bus.base == ~0ull) {
    EXPECT_EQ(r.BusBase, 255);
    EXPECT_EQ(r.BusLimit, 0);
  } else {
    EXPECT_EQ(r.BusBase, e.bus.base);
    EXPECT_EQ(r.BusLimit, e.bus.limit);
  }
  // For an empty range the base is compared with the field's own all-ones value (16, 32 or 64
  // bits), not with ~0.
  auto same = [](u64 got, u64 want, u64 ones) { return want == ~0ull ? got == ones : got == want; };
  EXPECT_TRUE(same(r.LegacyIoBase, e.io.base, 0xFFFF)) << std::hex << r.LegacyIoBase;
  EXPECT_EQ(r.LegacyIoLimit, e.io.limit);
  EXPECT_TRUE(same(r.ConfigBase, e.cfg.base, 0xFFFFFFFF)) << std::hex << r.ConfigBase;
  EXPECT_EQ(r.ConfigLimit, e.cfg.limit);
  EXPECT_TRUE(same(r.IoApicBase, e.ioApic.base, 0xFFFF)) << std::hex << r.IoApicBase;
  EXPECT_EQ(r.IoApicLimit, e.ioApic.limit);
  EXPECT_TRUE(same(r.MmioLowBase, e.mmioLow.base, 0xFFFFFFFF)) << std::hex << r.MmioLowBase;
  EXPECT_EQ(r.MmioLowLimit, e.mmioLow.limit) << std::hex << r.MmioLowLimit;
  EXPECT_TRUE(same(r.MmioHighBase, e.mmioHigh.base, ~0ull)) << std::hex << r.MmioHighBase;
  EXPECT_EQ(r.MmioHighLimit, e.mmioHigh.limit) << std::hex << r.MmioHighLimit;
}

// 2 GB, the MMIO-high share each IOH receives in these boards.
constexpr u64 G2 = 1ull << 31;
constexpr u64 kMmioh = 0xFC0ull << 32;

// ------------------------------------------------------------- the split

TEST(ResourceSplit, SingleIohTakesEveryWindow) {
  Board b = MakeBoard({0});
  SplitIohResources(b.sd, b.block);
  ExpectRanges(b.block, 0,
               {{0, 247}, {0, 0xFFFF}, {0xFD000000, 0xFDFFFFFF}, {0, 0x3FFF}, {0x90000000, 0xFBFFFFFF},
                {kMmioh, kMmioh + G2 - 1}});
  // The three other indexes must keep the empty marker.
  for (u8 i = 1; i < 4; i++) ExpectRanges(b.block, i, {kNone, kNone, kNone, kNone, kNone, kNone});
  EXPECT_EQ(b.block.BusFirst, 0);
  EXPECT_EQ(b.block.BusLast, 247);
  EXPECT_EQ(b.block.LegacyIoLimit, 0xFFFF);
  EXPECT_EQ(b.block.MmioLowBase, 0x90000000u);
  EXPECT_EQ(b.block.MmioLowLimit, 0xFBFFFFFFu);
  EXPECT_EQ(b.block.MmioHighBase, kMmioh);
  EXPECT_EQ(b.block.MmioHighLimit, kMmioh + G2 - 1);
  EXPECT_TRUE(WarningCodes(b.block).empty());
}

// 256 buses form eight 32-bus slots. Weights 1:3 give 2 and 6 slots, and IOH 1's 64-255 is cut at
// 247.
TEST(ResourceSplit, WeightsOneAndThreeGiveSixtyFourAndOneNinetyTwoBuses) {
  Board b = MakeBoard({0, 1});
  b.block.IohWeightA[1] = 3;
  SplitIohResources(b.sd, b.block);
  // 64 and 192 buses; the second range ends at the last usable bus.
  EXPECT_EQ(b.block.IohResource[0].BusBase, 0);
  EXPECT_EQ(b.block.IohResource[0].BusLimit, 63);
  EXPECT_EQ(b.block.IohResource[1].BusBase, 64);
  EXPECT_EQ(b.block.IohResource[1].BusLimit, 247);
  EXPECT_EQ(b.block.BusLast, 247);
  // Equal weights elsewhere: half of each window, MMIO-low 7 slots = 3 + 3 + 1 to IOH 0.
  ExpectRanges(b.block, 0,
               {{0, 63}, {0, 0x7FFF}, {0xFD000000, 0xFD7FFFFF}, {0, 0x3FFF}, {0x90000000, 0xCFFFFFFF},
                {kMmioh, kMmioh + G2 - 1}});
  ExpectRanges(b.block, 1,
               {{64, 247}, {0x8000, 0xFFFF}, {0xFD800000, 0xFDFFFFFF}, {0x4000, 0x7FFF}, {0xD0000000, 0xFBFFFFFF},
                {kMmioh + G2, kMmioh + 2 * G2 - 1}});
}

// With IOH 1 as legacy IOH it takes the first slot of every window; at equal weights IOH 0 starts
// at bus 128, the fifth slot.
TEST(ResourceSplit, LegacyIohComesFirstWhateverItsIndex) {
  Board b = MakeBoard({0, 1}, 1);
  SplitIohResources(b.sd, b.block);
  EXPECT_EQ(b.block.IohResource[1].BusBase, 0);
  EXPECT_EQ(b.block.IohResource[1].LegacyIoBase, 0);
  EXPECT_EQ(b.block.IohResource[1].ConfigBase, 0xFD000000u);
  EXPECT_EQ(b.block.IohResource[0].BusBase, 128);
  EXPECT_EQ(b.block.IohResource[0].MmioHighBase, kMmioh + G2);
}

// Bit 2 reserves absent IOH 2. It gets the second share while absent IOH 1 ends with weight 0 and
// no ranges.
TEST(ResourceSplit, ReservedAbsentIohKeepsItsShare) {
  Board b = MakeBoard({0});
  b.block.ReservedIohSockets = 1u << 2;
  SplitIohResources(b.sd, b.block);
  ExpectRanges(b.block, 0,
               {{0, 127}, {0, 0x7FFF}, {0xFD000000, 0xFD7FFFFF}, {0, 0x3FFF}, {0x90000000, 0xCFFFFFFF},
                {kMmioh, kMmioh + G2 - 1}});
  ExpectRanges(b.block, 2,
               {{128, 247}, {0x8000, 0xFFFF}, {0xFD800000, 0xFDFFFFFF}, {0x4000, 0x7FFF}, {0xD0000000, 0xFBFFFFFF},
                {kMmioh + G2, kMmioh + 2 * G2 - 1}});
  ExpectRanges(b.block, 1, {kNone, kNone, kNone, kNone, kNone, kNone});
  EXPECT_EQ(b.block.IohWeightA[1], 0);
  EXPECT_EQ(b.block.IohWeightA[2], 1);
  // The reserved hub's slots stay with the legacy IOH in the lists.
  SadTargetLists lists;
  BuildSadTargetLists(b.block, b.sd, lists);
  EXPECT_EQ(lists.list[IOL_ENTRY_BUS], 0u);
  EXPECT_EQ(lists.list[IOL_ENTRY_LEGACY_IO], 0u);
}

// Three equal weights over eight bus slots; the remainder goes to the lowest indexes.
TEST(ResourceSplit, RemaindersGoToTheLowestIohsAndThreeHubsShareEightSlots) {
  Board b = MakeBoard({0, 1, 2});
  SplitIohResources(b.sd, b.block);
  // 8 / 3 = 2 each, the two left over to IOH 0 and IOH 1: 96, 96, 64 buses.
  EXPECT_EQ(b.block.IohResource[0].BusLimit, 95);
  EXPECT_EQ(b.block.IohResource[1].BusBase, 96);
  EXPECT_EQ(b.block.IohResource[1].BusLimit, 191);
  EXPECT_EQ(b.block.IohResource[2].BusBase, 192);
  EXPECT_EQ(b.block.IohResource[2].BusLimit, 247);
  EXPECT_EQ(b.block.IohResource[2].ConfigLimit, 0xFDFFFFFFu);
  // Each IOH gets its own 0x4000 of I/O APIC space, so the third starts at 2 * 0x4000.
  EXPECT_EQ(b.block.IohResource[2].IoApicBase, 0x8000);
}

// Each case edits one field of a two-IOH board, then checks the warning raised and the MMIO-high
// values after correction.
TEST(ResourceSplit, WarningsOfTheWeightsAndTheMmioHighWindow) {
  struct Case {
    const char* name;
    void (*edit)(HostParm&);
    std::vector<u8> warnings;
    u32 mmiohBase;
    u8 mmiohSize;
  };
  const Case cases[] = {
      {"zero weight raised", [](HostParm& h) { h.IohWeightB[1] = 0; }, {QPI_WARN_WEIGHTS_RAISED}, 0xFC0, 1},
      {"weights beyond the slots", [](HostParm& h) { h.IohWeightA[0] = 8; }, {QPI_WARN_WEIGHTS_EXCEED}, 0xFC0, 1},
      {"MMIO-low weights beyond 7 slots", [](HostParm& h) { h.IohWeightC[0] = 7; }, {QPI_WARN_WEIGHTS_EXCEED}, 0xFC0, 1},
      {"MMIO-high base raised", [](HostParm& h) { h.MmiohBase = 0x100; }, {QPI_WARN_MMIOH_BASE}, 0xFC0, 1},
      {"MMIO-high size 0", [](HostParm& h) { h.MmiohSize = 0; }, {QPI_WARN_MMIOH_SIZE}, 0xFC0, 1},
      {"MMIO-high beyond the window", [](HostParm& h) { h.MmiohSize = 49; }, {QPI_WARN_MMIOH_SIZE}, 0xFC0, 48},
      {"MMIO-high base too high", [](HostParm& h) { h.MmiohBase = 0xFF0; }, {QPI_WARN_MMIOH_SIZE}, 0xFC0, 48},
      {"legacy IOH reserved", [](HostParm& h) { h.ReservedIohSockets = 1; }, {QPI_WARN_LIOH_RESERVED}, 0xFC0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b = MakeBoard({0, 1});
    c.edit(b.block);
    SplitIohResources(b.sd, b.block);
    EXPECT_EQ(WarningCodes(b.block), c.warnings);
    EXPECT_EQ(b.block.MmiohBase, c.mmiohBase);
    EXPECT_EQ(b.block.MmiohSize, c.mmiohSize);
    // The split leaves the reserved mask clear, including in the case that reserved the legacy
    // IOH.
    EXPECT_EQ(b.block.ReservedIohSockets, 0);
    // 0xFC0 + 48 = 0xFF0, so a size of 48 fills the window exactly and no IOH's MMIO-high may pass
    // 0xFF0 << 32.
    EXPECT_LE(b.block.IohResource[1].MmioHighLimit, (0xFF0ull << 32) - 1);
  }
}

TEST(ResourceSplit, SevenMmioLowSlotsAndTheIohCountOfTheFullPass) {
  Board b = MakeBoard({0, 1, 2, 3});
  // Four present IOHs fit the 15 - 8 = 7 MMIO-low slots.
  EXPECT_EQ(CountSplitIohs(b.block, b.sd), 4);
  EXPECT_LE(CountSplitIohs(b.block, b.sd), 15 - (b.block.MmcfgBase >> 28));
  b.block.ReservedIohSockets = 0xF0;   // eight present or reserved
  // Reserved bits for indexes 4-7 count like present IOHs, which brings the total to 8 and past
  // the slot bound.
  EXPECT_EQ(CountSplitIohs(b.block, b.sd), 8);
  EXPECT_GT(CountSplitIohs(b.block, b.sd), 15 - (b.block.MmcfgBase >> 28));

  // 7 slots of 256 MB from 0x90000000 among four IOHs with equal weights:
  // 1 each, 3 left over to IOHs 0, 1, 2.
  Board c = MakeBoard({0, 1, 2, 3});
  SplitIohResources(c.sd, c.block);
  // 1 + 1 slots each for IOHs 0-2 and 1 for IOH 3. The last range stops at 0xFBFFFFFF, not at the
  // end of its slot.
  const u32 lows[4][2] = {{0x90000000, 0xAFFFFFFF}, {0xB0000000, 0xCFFFFFFF}, {0xD0000000, 0xEFFFFFFF},
                          {0xF0000000, 0xFBFFFFFF}};
  for (u8 i = 0; i < 4; i++) {
    EXPECT_EQ(c.block.IohResource[i].MmioLowBase, lows[i][0]) << int(i);
    EXPECT_EQ(c.block.IohResource[i].MmioLowLimit, lows[i][1]) << int(i);
    // The I/O APIC share stays 0x4000 per IOH whatever the count.
    EXPECT_EQ(c.block.IohResource[i].IoApicLimit - c.block.IohResource[i].IoApicBase + 1, 0x4000) << int(i);
  }
}

// SplitIohBuses fills only bus ranges and totals and returns the bus target list; with weights 1
// (legacy) and 3 the legacy IOH gets 2 slots.
TEST(ResourceSplit, BusOnlySplitOfTheFirstPasses) {
  Board b = MakeBoard({0, 1}, 1);
  b.block.IohWeightA[0] = 3;
  const u32 list = SplitIohBuses(b.sd, b.block);
  // Legacy IOH 1 first: buses 0-63, IOH 0 64-247.
  EXPECT_EQ(list, 0x00000022u);
  EXPECT_EQ(b.block.BusFirst, 0);
  EXPECT_EQ(b.block.BusLast, 247);
  EXPECT_EQ(b.block.IohResource[0].LegacyIoBase, 0);   // nothing else touched
  // Absent IOH 2 keeps the empty bus marker.
  EXPECT_EQ(b.block.IohResource[2].BusBase, 255);
  EXPECT_EQ(BootBusTargetList(0), 0x66442200u);
  EXPECT_EQ(BootBusTargetList(1), 0x66440022u);
}

// ---------------------------------------------------------- target lists

TEST(SadTargetLists, TwoIohsAndThreeCpus) {
  // CPUs listed as 1, 0, 3, so CPU 1 is the SBSP while IOH 1 takes six bus slots.
  Board b = MakeBoard({0, 1}, 0, {1, 0, 3});
  b.block.IohWeightA[1] = 3;
  SplitIohResources(b.sd, b.block);
  SadTargetLists lists;
  BuildSadTargetLists(b.block, b.sd, lists);
  EXPECT_EQ(lists.list[IOL_ENTRY_BUS], 0x22222200u);
  EXPECT_EQ(lists.list[IOL_ENTRY_LEGACY_IO], 0x22220000u);
  EXPECT_EQ(lists.list[IOL_ENTRY_IOH_CFG], 0x22220000u);
  EXPECT_EQ(lists.list[IOL_ENTRY_IOAPIC], 0x00002200u);
  // MMIO-low 0x90000000-0xCFFFFFFF to IOH 0, 0xD0000000 up to IOH 1; the
  // list below 2 GB holds nothing of them.
  EXPECT_EQ(lists.list[IOL_ENTRY_MMIOL_LOW], 0u);
  EXPECT_EQ(lists.list[IOL_ENTRY_MMIOL_HIGH], 0x22200000u);
  // The SBSP (1) everywhere, present CPUs in their own slots.
  EXPECT_EQ(lists.list[IOL_ENTRY_CPU], 0x33337331u);
  // The first-pass list stays 0 once the full split has run.
  EXPECT_EQ(lists.list[IOL_ENTRY_FIRST_PASS], 0u);
}

TEST(SadTargetLists, MmioLowBelowTwoGigabytesAndLegacyIohOne) {
  Board b = MakeBoard({0, 1}, 1);
  b.block.MmcfgBase = 0x40000000;   // MMIO-low from 0x50000000, 11 slots
  SplitIohResources(b.sd, b.block);
  SadTargetLists lists;
  BuildSadTargetLists(b.block, b.sd, lists);
  // IOH 1 (legacy): 5 slots 0x50000000-0x9FFFFFFF; IOH 0 the other 6.
  EXPECT_EQ(b.block.IohResource[1].MmioLowLimit, 0x9FFFFFFFu);
  EXPECT_EQ(lists.list[IOL_ENTRY_MMIOL_LOW], 0x22222222u);
  EXPECT_EQ(lists.list[IOL_ENTRY_MMIOL_HIGH], 0x00000022u);
  EXPECT_EQ(lists.list[IOL_ENTRY_BUS], 0x00002222u);
}

// Each case breaks the alignment of one field of IOH 1 after a valid split. Building the lists
// must then stop with that exact condition and location; for example, bus base 16 lies halfway
// into a 32-bus slot.
TEST(SadTargetLists, GranularityViolationsStop) {
  struct Case {
    void (*edit)(IohResourceRecord&);
    unsigned line;
    const char* condition;
  };
  const Case cases[] = {
      {[](IohResourceRecord& r) { r.BusBase = 16; }, 2695, "(CfgBase % SAD_BUS_GRANTY) == 0"},
      {[](IohResourceRecord& r) { r.BusLimit = 100; }, 2696, "(CfgLimit % SAD_BUS_GRANTY) == 0"},
      {[](IohResourceRecord& r) { r.ConfigBase += 0x1000; }, 2697, "(IohCfgBase % SAD_IOHCFG_GRANTY) == 0"},
      {[](IohResourceRecord& r) { r.ConfigLimit -= 0x100000; }, 2698, "(IohCfgLimit % SAD_IOHCFG_GRANTY) == 0"},
      {[](IohResourceRecord& r) { r.IoApicBase = 0x1000; }, 2699, "(IoApicBase % SAD_IOAPIC_GRANTY) == 0"},
      {[](IohResourceRecord& r) { r.IoApicLimit = 0x2FFE; }, 2700, "(IoApicLimit % SAD_IOAPIC_GRANTY) == 0"},
      {[](IohResourceRecord& r) { r.LegacyIoBase = 0x1000; }, 2701, "(LegIoBase % SAD_LEG_IO_GRANTY) == 0"},
      {[](IohResourceRecord& r) { r.LegacyIoLimit = 0x7000; }, 2702, "(LegIoLimit % SAD_LEG_IO_GRANTY) == 0"},
      {[](IohResourceRecord& r) { r.MmioLowBase = 0x98000000; }, 2782,
       "((UINT32)MmiolBase % SAD_MMIOL_GRANTY) == 0"},
      {[](IohResourceRecord& r) { r.MmioLowLimit = 0xCF000000; }, 2783,
       "((UINT32)MmiolLimit % SAD_MMIOL_GRANTY) == 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    Board b = MakeBoard({0, 1});
    SplitIohResources(b.sd, b.block);
    c.edit(b.block.IohResource[1]);
    SadTargetLists lists;
    try {
      BuildSadTargetLists(b.block, b.sd, lists);
      // Reached only when the lists were built despite the misaligned record.
      ADD_FAILURE() << "no stop";
    } catch (const QpiStopped& s) {
      EXPECT_EQ(s.source, ".\\QpiRc\\QpiMain");
      EXPECT_EQ(s.line, c.line);
      EXPECT_EQ(s.condition, c.condition);
    }
  }
}

// ------------------------------------------------------------ IOL entries

TEST(IolSadEntry, AttributeParityCoversTargetsAndLowAttributeBits) {
  // Independent count over the 40 bits PLD + PRM 7-0.
  for (u8 e = 0; e < 8; e++) {
    // All-zero, all-ones and mixed target patterns, so both parity bits get exercised set and
    // clear.
    for (u32 pld : {0u, 0x00000022u, 0x66442200u, 0x13579BDFu, 0xFFFFFFFFu}) {
      const u32 prm = IolSadPrm(e, pld);
      // PLD fills bits 31-0 and PRM bits 7-0 fill bits 39-32 of the word whose parity is counted.
      const u64 bits = u64(pld) | (u64(prm & 0xFF) << 32);
      int even = 0, odd = 0;
      for (int k = 0; k < 40; k++) ((k & 1) ? odd : even) += int((bits >> k) & 1);
      // PRM bit 8 holds the parity of the even-numbered bits and bit 9 that of the odd-numbered
      // ones.
      EXPECT_EQ((prm >> 8) & 1, u32(even & 1)) << int(e) << " " << std::hex << pld;
      EXPECT_EQ((prm >> 9) & 1, u32(odd & 1)) << int(e) << " " << std::hex << pld;
      // The low attribute is 4 for entry 0, 2 for entry 7 and 1 otherwise. Bits 5-3 hold 1, bits
      // 14-10 the entry number, and bit 15 is always set.
      EXPECT_EQ(prm & 7, e == 0 ? 4u : e == 7 ? 2u : 1u);
      EXPECT_EQ(prm & 0x38, 8u);
      EXPECT_EQ((prm >> 10) & 0x1F, e);
      EXPECT_TRUE(prm & 0x8000);
    }
  }
}

TEST(IolSadEntry, WholeAndPartialWritesThroughTheLocalWindowAndMmcfg) {
  RecordingPort rec;
  port = &rec;
  // A full mask 0xFF replaces all eight slots, so select, PLD and PRM are written in that order
  // without reading the old PLD.
  ProgramIolSadEntry(QPI_LOCAL_SOCKET, 0, 0x66442200, 0xFF, 0x80000000);
  ASSERT_EQ(rec.ops.size(), 3u);   // no read for a whole entry
  EXPECT_TRUE(rec.ops[0].write && rec.ops[0].address == kLocalWindow + 0x40F0 && rec.ops[0].value == 0x20);
  EXPECT_TRUE(rec.ops[1].write && rec.ops[1].address == kLocalWindow + 0x40F4 && rec.ops[1].value == 0x66442200);
  EXPECT_TRUE(rec.ops[2].write && rec.ops[2].address == kLocalWindow + 0x40F8 &&
              rec.ops[2].value == IolSadPrm(0, 0x66442200));

  rec.ops.clear();
  // Stored PLD for entry 6. With mask 0x0F each mask bit keeps or replaces one 4-bit slot: the
  // high four slots 0x1234 stay and the low four take 0xAAAA, giving 0x1234AAAA.
  rec.pld[6] = 0x12345678;
  ProgramIolSadEntry(QPI_LOCAL_SOCKET, 6, 0xAAAAAAAA, 0x0F, 0x80000000);   // low four slots only
  std::vector<u32> writes;
  bool read = false;
  for (const auto& op : rec.ops) {
    if (op.write) writes.push_back(op.value);
    else read = read || op.address == kLocalWindow + 0x40F4;
  }
  EXPECT_TRUE(read);
  ASSERT_GE(writes.size(), 3u);
  // PLD is written second-last and PRM last, its parity computed over the merged value.
  EXPECT_EQ(writes[writes.size() - 2], 0x1234AAAAu);
  EXPECT_EQ(writes.back(), IolSadPrm(6, 0x1234AAAA));

  rec.ops.clear();
  ProgramIolSadEntry(2, 7, 0x11111111, 0, 0x80000000);   // an empty mask does nothing
  EXPECT_TRUE(rec.ops.empty());
  ProgramIolSadEntry(2, 7, 0x11111111, 0xFF, 0x80000000);
  ASSERT_EQ(rec.ops.size(), 3u);
  // Another socket goes through MMCFG: bus 253 << 20 gives 0x0FD00000, device 8 << 15 gives
  // 0x40000, and the register offset 0xF0 ends it.
  EXPECT_EQ(rec.ops[0].address, 0x80000000u + 0x0FD400F0u);   // bus 253, device 8, function 0
  // Clearing writes PLD 0, then a PRM that holds only the entry number in bits 14-10 and bit 15.
  ClearIolSadEntry(2, 3, 0x80000000);
  EXPECT_EQ(rec.ops.back().value, (3u << 10) | 0x8000u);
  EXPECT_EQ(rec.ops[rec.ops.size() - 2].value, 0u);

  try {
    // Entry 8 is past the eight IOL entries and must stop.
    ProgramIolSadEntry(QPI_LOCAL_SOCKET, 8, 0, 0xFF, 0x80000000);
    ADD_FAILURE() << "no stop";
  } catch (const QpiStopped& s) {
    EXPECT_EQ(s.source, ".\\QpiRc\\QpiLib");
    EXPECT_EQ(s.line, 390u);
    EXPECT_EQ(s.condition, "IolEntry < IOL_SAD_MAX");
  }
  // Cleared so no later test writes through a port that is gone.
  port = nullptr;
}

// --------------------------------------------------------- slot encodings

TEST(SlotEncodings, IohListsPeerTargetsAndCpuNodes) {
  const u32 list = 0x66442200;
  const u64 packed = PackIohListSlots(list);
  // Bit 0 of the packed value is set, and each slot follows, doubled.
  EXPECT_EQ(packed & 1, 1u);
  for (u8 k = 0; k < 8; k++) EXPECT_EQ(IohListSlot(packed, k), SadSlot(list, k) * 2) << int(k);
  // Nothing is packed above bit 48.
  EXPECT_EQ(packed >> 49, 0u);

  for (u8 target : {0, 4, 8, 12}) {
    // The first word keeps its low 16 bits zero. Its upper half joined under the second word gives
    // eight 6-bit fields, each equal to the target.
    const u64 both = (u64(PeerSadSecondWord(target)) << 16) | (PeerSadFirstWord(target) >> 16);
    EXPECT_EQ(PeerSadFirstWord(target) & 0xFFFF, 0u);
    for (u8 k = 0; k < 8; k++) EXPECT_EQ((both >> (6 * k)) & 0x3F, target) << int(k);
  }
  // Mask 0b1011 marks CPUs 0, 1 and 3, and fields 1-3 at bits 6, 12 and 18 hold 2, 6 and 14.
  EXPECT_EQ(PackCpuNodeList(0b1011), (u64(2) << 6) | (u64(6) << 12) | (u64(14) << 18));
}

}  // namespace
}  // namespace qpi_test
