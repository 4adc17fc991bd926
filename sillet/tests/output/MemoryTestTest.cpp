// The quick memory test against a memory that the test controls: which
// dwords it writes and reads, its lines, and its stop. This binary is its
// own processor back-end: the access layer reaches the port below.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frame/HostPort.h"
#include "frame/host/TraceHook.h"
#include "mrc/output/Output.h"

namespace sillet {
namespace {

constexpr u32 kStopTag = 0x4D547374;  // "MTst" on port 0xE8

struct Stopped {};

class FakeMemory : public HostPort {
 public:
  std::map<PhysAddr, u32> dwords;   // what the memory holds
  std::set<PhysAddr> bad;           // pages whose dword reads back with bit 0 flipped
  std::vector<PhysAddr> writes, reads;
  std::vector<u32> progress;        // port 0xE8

  std::map<u8, u8> rtc, cmos;       // ports 0x70/0x71 and 0x72/0x73
  u8 rtc_index = 0, cmos_index = 0;
  std::map<PhysAddr, std::vector<u8>> blocks;  // block copies by address

  u32 IoRead(u16 port, u8) override {
    if (port == 0x71) return rtc[rtc_index];
    if (port == 0x73) return cmos[cmos_index];
    return port == 0x2FD ? 0x60 : 0;  // serial: transmitter empty
  }
  void IoWrite(u16 port, u8, u32 value) override {
    if (port == 0x70) rtc_index = u8(value);
    if (port == 0x72) cmos_index = u8(value);
    if (port != 0xE8) return;
    progress.push_back(value);
    if (value == kStopTag) throw Stopped{};
  }
  u64 MsrRead(u32) override { return 0; }
  void MsrWrite(u32, u64) override {}
  void Cpuid(u32, u32, u32 regs[4]) override { regs[0] = regs[1] = regs[2] = regs[3] = 0; }
  u64 MemRead(PhysAddr a, u8) override {
    reads.push_back(a);
    const auto it = dwords.find(a);
    const u32 v = it == dwords.end() ? 0 : it->second;
    return bad.count(a) ? v ^ 1 : v;
  }
  void MemWrite(PhysAddr a, u8, u64 value) override {
    writes.push_back(a);
    dwords[a] = u32(value);
  }
  void MemReadBlock(PhysAddr, void*, u32) override {}
  void MemWriteBlock(PhysAddr a, const void* src, u32 length) override {
    blocks[a].assign(static_cast<const u8*>(src), static_cast<const u8*>(src) + length);
  }
  void Cache(CacheOp) override {}
  [[noreturn]] void Halt() override { throw Stopped{}; }
};

FakeMemory* g_memory = nullptr;

void KeepLine(void* context, u32, const char* text) { static_cast<std::vector<std::string>*>(context)->push_back(text); }

struct TestRun {
  bool stopped = false;
  std::vector<std::string> lines;
};

TestRun RunOn(FakeMemory& memory, u32 start, u32 length) {
  TestRun run;
  g_memory = &memory;
  SetTraceHook(&KeepLine, &run.lines);
  try {
    RunMemoryTest(start, length);
  } catch (const Stopped&) {
    run.stopped = true;
  }
  SetTraceHook(nullptr, nullptr);
  g_memory = nullptr;
  return run;
}

size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// 2 MB: 512 pages, of which the 96 of 0xA0000-0xFFFFF are left alone.
constexpr u32 kLength = 0x200000;
constexpr u32 kPages = 512 - 96;

TEST(RunMemoryTest, TwoPassesWithThePatternAndItsComplementSkippingTheLegacyHole) {
  FakeMemory memory;
  const TestRun run = RunOn(memory, 0, kLength);
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(memory.writes.size(), 2 * kPages);
  EXPECT_EQ(Count(run.lines, "Test PASS!!!"), 2u);
  EXPECT_EQ(run.lines.front(), "MRC - Start memory test!\n");
  EXPECT_EQ(run.lines.back(), "End Memory Test\n");
  EXPECT_EQ(Count(run.lines, "MRC - Write data to memory [0x00000000-0x001FFFFF]"), 2u);
  EXPECT_EQ(Count(run.lines, "MRC - Check data to  memory [0x00000000-0x001FFFFF]"), 2u);
  for (PhysAddr a : memory.writes) {
    EXPECT_EQ(a % 4096, 0u);
    EXPECT_FALSE(a >= 0xA0000 && a < 0x100000) << std::hex << a;
  }
  // The last page below the hole and the first above it are tested; the
  // second pass left the complement pattern plus the address.
  EXPECT_EQ(memory.dwords.at(0x9F000), 0xA55ACC33u + 0x9F000u);
  EXPECT_EQ(memory.dwords.at(0x100000), 0xA55ACC33u + 0x100000u);
  EXPECT_EQ(memory.dwords.count(0xA0000), 0u);
}

TEST(RunMemoryTest, AlreadyTestedWritesNothing) {
  FakeMemory memory;
  memory.dwords[0] = 0x5AA533CC;
  const TestRun run = RunOn(memory, 0, kLength);
  EXPECT_FALSE(run.stopped);
  EXPECT_TRUE(memory.writes.empty());
  EXPECT_EQ(memory.reads.size(), 1u);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"MRC - Start memory test!\n", "MRC - Already tested!\n", "End Memory Test\n"}));
}

struct BadCase {
  const char* name;
  u32 bad_pages;
  size_t address_lines;
  bool too_many;
};

TEST(RunMemoryTest, AMismatchStopsAfterThePassWithMTst) {
  const BadCase cases[] = {
      {"one bad page", 1, 1, false},
      {"63 bad pages", 63, 63, false},
      {"64 bad pages", 64, 63, true},
      {"100 bad pages", 100, 63, true},
  };
  for (const BadCase& c : cases) {
    FakeMemory memory;
    for (u32 i = 0; i < c.bad_pages; ++i) memory.bad.insert(0x100000 + 4096 * i);
    const TestRun run = RunOn(memory, 0, kLength);
    EXPECT_TRUE(run.stopped) << c.name;
    EXPECT_EQ(memory.progress, std::vector<u32>{kStopTag}) << c.name;
    EXPECT_EQ(memory.writes.size(), kPages) << c.name << ": no second pass";
    EXPECT_EQ(Count(run.lines, "Address 0x"), c.address_lines) << c.name;
    EXPECT_EQ(Count(run.lines, "MRC - Too many errors, skip the remaining test"), c.too_many ? 1u : 0u) << c.name;
    EXPECT_EQ(Count(run.lines, "Test FAIL!!!"), 1u) << c.name;
    EXPECT_EQ(Count(run.lines, "End Memory Test"), 1u) << c.name;
    EXPECT_EQ(Count(run.lines, "Test PASS!!!"), 0u) << c.name;
  }
  // The line of a mismatch: the address, what was read, what was written.
  FakeMemory memory;
  memory.bad.insert(0x101000);
  const TestRun run = RunOn(memory, 0, kLength);
  EXPECT_EQ(Count(run.lines, "Address 0x00101000 : 0x5AB543CD   Expected:  0x5AB543CC\n"), 1u);
}

// The self-test structure in the boot in which the extended test ran (CMOS
// 0x7E bit 4) and only then; the time stamp from the RTC, converted to BCD
// when the RTC counts in binary; the margin structure in every boot.
TEST(BuildOutputStructures, WhenTheyAreWrittenAndTheirStamp) {
  struct Case {
    const char* name;
    u8 cmos7e;
    u32 request;
    u8 status_b;   // RTC register B (bit 2: binary)
    u8 seconds;    // RTC register 0
    bool written;
    u8 option, stored_seconds;
  } cases[] = {
      {"test ran, binary RTC", 0x10, 11, 0x06, 59, true, 1, 0x59},
      {"test ran, BCD RTC, option bit", 0x30, 13, 0x02, 0x59, true, 2, 0x59},
      {"no test this boot", 0x00, 11, 0x06, 59, false, 0, 0},
      {"a request without a step table", 0x10, 14, 0x06, 59, false, 0, 0},
  };
  for (const Case& c : cases) {
    FakeMemory memory;
    memory.cmos[0x7E] = c.cmos7e;
    memory.rtc[0x0B] = c.status_b;
    memory.rtc[0] = c.seconds;
    memory.rtc[4] = 23;  // hours (binary 23 = BCD 0x23)
    auto list = std::make_unique<MhubDiscoveryList>();
    __builtin_memset(list.get(), 0, sizeof(*list));
    list->Hub[0].Branch[0].ExtendedMemBistRequest = c.request;
    g_memory = &memory;
    EXPECT_EQ(BuildExtendedMemoryTestInfo(*list), 0u);
    EXPECT_EQ(BuildDdrMarginInfo(*list), 0u);
    g_memory = nullptr;
    ASSERT_EQ(memory.blocks.count(kMarginInfoAddress), 1u) << c.name;
    EXPECT_EQ(memory.blocks[kMarginInfoAddress].size(), 17u) << c.name;
    EXPECT_EQ(memory.blocks.count(kExtendedTestInfoAddress), c.written ? 1u : 0u) << c.name;
    if (!c.written) continue;
    const std::vector<u8>& b = memory.blocks[kExtendedTestInfoAddress];
    ASSERT_EQ(b.size(), 42u) << c.name;
    EXPECT_EQ(b[16], c.request - 10) << c.name;
    EXPECT_EQ(b[17], c.option) << c.name;
    EXPECT_EQ(b[18], (c.status_b & 4) ? 0x23 : 23) << c.name;
    EXPECT_EQ(b[20], c.stored_seconds) << c.name;
  }
}

}  // namespace

HostPort& ActiveHostPort() { return *g_memory; }

}  // namespace sillet
