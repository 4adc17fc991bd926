// The install step's gathering and capability bits on discovery-list
// fixtures, and one branch's mapper registers after the mapper step ran on
// the model. SYSTEM_MEMORY and the controller registers are read by their
// raw offsets; expected values come from the fixture's DIMM rows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fiber/FiberBackend.h"
#include "frame/host/TraceHook.h"
#include "model/Machine.h"
#include "model/devices/Uncore.h"
#include "model/memory/AddressDecode.h"
#include "mrc/map/MemoryInstall.h"

using namespace sillet;

namespace {

// --- SYSTEM_MEMORY by offset --------------------------------------------------
constexpr size_t kNodeSize = 954, kRowBase = 0x4A, kRowSize = 24;

struct MapImage {
  std::vector<u8> b;
  explicit MapImage(const SystemMemory& m) : b(sizeof m) { std::memcpy(b.data(), &m, sizeof m); }
  u32 At(size_t at, size_t width) const {
    u32 v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<u32>(b[at + i]) << (8 * i);
    return v;
  }
  u32 Node(u32 n, size_t off, size_t width = 1) const { return At(kNodeSize * n + off, width); }
  u32 Row(u32 n, u32 r, size_t off, size_t width = 1) const {
    return At(kNodeSize * n + kRowBase + kRowSize * r + off, width);
  }
  u32 NodeId(u32 n) const { return Node(n, 0x00); }
  u32 Legacy(u32 n) const { return Node(n, 0x01); }
  u32 MapSize(u32 n, u32 m) const { return Node(n, 0x0A + 2 * m, 2); }
  u32 MapFree(u32 n, u32 m) const { return Node(n, 0x12 + 2 * m, 2); }
  u32 Total(u32 n) const { return Node(n, 0x1A, 2); }
  u32 Usable(u32 n) const { return Node(n, 0x1C, 2); }
  u32 TotalMemory() const { return At(0x24DF, 2); }
  u32 UsableMemory() const { return At(0x24DB, 2); }
  u32 FailedMemory() const { return At(0x24E1, 2); }
  u32 InterleaveSupported() const { return At(0x25B4, 1); }
  u32 Mirroring(u32 n) const { return At(0x25B5 + 2 * n, 2); }
  u32 Spare(u32 n) const { return At(0x25C5 + n, 1); }
};

// --- discovery-list fixtures --------------------------------------------------
// A lockstep row of 2R x4 DIMMs. A: 1 Gb devices, 14 rows, 11 columns,
// 4 GB a DIMM (8 GB the pair). B: 2 Gb devices, 15 rows, 8 GB a DIMM.
struct RowKind {
  u8 addressing, organisation, ranks, rankSize;  // rank size: 256 MB units of the pair
};
constexpr RowKind kA{0x49, 0x10, 2, 16};
constexpr RowKind kB{0x69, 0x10, 2, 32};
constexpr RowKind kSingleRank{0x49, 0x08, 1, 16};
constexpr RowKind kQuad{0x69, 0x20, 4, 16};

struct List {
  std::unique_ptr<MhubDiscoveryList> p = std::make_unique<MhubDiscoveryList>();
  List() { std::memset(p.get(), 0, sizeof *p); }
  MhubDiscoveryList& operator*() { return *p; }
  BranchRecord& Branch(u32 hub, u32 b, u8 socket, u32 status = 0) {
    HubRecord& h = p->Hub[hub];
    if (p->NumOfHubs <= hub) p->NumOfHubs = static_cast<u8>(hub + 1);
    h.HubId = socket;
    if (h.NumOfBr <= b) h.NumOfBr = static_cast<u8>(b + 1);
    h.Branch[b].BranchId = static_cast<u8>(b);
    h.Branch[b].Status = status;
    return h.Branch[b];
  }
};

void AddRow(BranchRecord& br, u32 r, const RowKind& k, bool failed = false, u8 mapper = 0) {
  DimmRowRecord& row = br.DimmRow[r];
  row.Valid = 1;
  row.Failed = failed ? 1 : 0;
  row.DimmRowNumber = static_cast<u8>(r);
  for (auto& c : row.Spd) {
    c.Addressing = k.addressing;
    c.Organisation = k.organisation;
  }
  for (u32 i = 0; i < k.ranks; ++i) {
    row.Rank[i].Enabled = 1;
    row.Rank[i].RankSize = k.rankSize;
  }
  row.Mapper = mapper;
  if (br.NumOfDimms <= r) br.NumOfDimms = static_cast<u8>(r + 1);
}

SystemMemory* FreshMap(std::unique_ptr<SystemMemory>& holder) {
  holder = std::make_unique<SystemMemory>();
  std::memset(holder.get(), 0, sizeof(SystemMemory));
  return holder.get();
}

TEST(MemoryGathering, WorkingBranchesRowsAndTotals) {
  List list;
  BranchRecord& s1b0 = list.Branch(0, 0, 1);
  s1b0.CpuStepping = 0x12;
  s1b0.MbRevision = 7;
  s1b0.CpuType = 2;
  s1b0.Frequency = 2;
  AddRow(s1b0, 0, kA);
  AddRow(s1b0, 1, kA, /*failed=*/true);
  BranchRecord& s1b1 = list.Branch(0, 1, 1, /*status=*/0x4011);
  s1b1.CpuStepping = 0x10;
  AddRow(s1b1, 0, kB);
  BranchRecord& s0b0 = list.Branch(1, 0, 0);
  s0b0.CpuStepping = 0x11;
  s0b0.MbRevision = 9;
  s0b0.CpuType = 1;
  AddRow(s0b0, 0, kA, false, /*mapper=*/1);
  AddRow(s0b0, 2, kB);  // after an invalid row 1: not gathered

  std::unique_ptr<SystemMemory> holder;
  SystemMemory& map = *FreshMap(holder);
  GatherNodeMemory(map, *list, /*legacySocket=*/0);
  const MapImage m(map);

  // Socket 1 branch 0: a passing and a failed pair of A.
  EXPECT_EQ(m.NodeId(2), 0x05u);
  EXPECT_EQ(m.Legacy(2), 0u);
  EXPECT_EQ(m.Node(2, 0x03), 2u);  // frequency
  EXPECT_EQ(m.Total(2), 16u);
  EXPECT_EQ(m.Usable(2), 8u);
  EXPECT_EQ(m.Row(2, 0, 0x00), 0u);     // MapState: to be mapped
  EXPECT_EQ(m.Row(2, 1, 0x00), 0xFFu);  // MapState: never
  EXPECT_EQ(m.Row(2, 1, 0x09), 1u);
  EXPECT_EQ(m.Row(2, 1, 0x0A), 1u);
  EXPECT_EQ(m.Row(2, 0, 0x02, 2), 8u);
  EXPECT_EQ(m.Row(2, 0, 0x0C), 0x49u);
  EXPECT_EQ(m.Row(2, 0, 0x0D), 0x10u);
  EXPECT_EQ(m.MapSize(2, 0), 8u);
  EXPECT_EQ(m.MapFree(2, 0), 32u);
  // A failing branch is not gathered.
  EXPECT_EQ(m.NodeId(3), 0u);
  EXPECT_EQ(m.Total(3), 0u);
  // Socket 0 branch 0: gathering stops at the first invalid row.
  EXPECT_EQ(m.NodeId(0), 0x01u);
  EXPECT_EQ(m.Legacy(0), 1u);
  EXPECT_EQ(m.Total(0), 8u);
  EXPECT_EQ(m.Row(0, 2, 0x08), 0u);
  EXPECT_EQ(m.MapSize(0, 1), 8u);  // the row's mapper as discovered
  EXPECT_EQ(m.MapSize(0, 0), 0u);

  EXPECT_EQ(m.TotalMemory(), 24u);
  EXPECT_EQ(m.UsableMemory(), 16u);
  EXPECT_EQ(m.FailedMemory(), 8u);
  EXPECT_EQ(m.At(0x24D3, 1), 0x11u);  // lowest stepping of the gathered branches
  EXPECT_EQ(m.At(0x24D6, 1), 7u);     // lowest buffer revision
  EXPECT_EQ(m.At(0x24D2, 1), 1u);     // CPU type of the last gathered branch
  EXPECT_EQ(m.At(0x24D4, 1), 2u);
}

TEST(MemoryGathering, CountsAndSocketIdsBeyondTheListAreIgnored) {
  List list;
  AddRow(list.Branch(0, 0, 0), 0, kA);
  BranchRecord& stray = list.Branch(1, 0, /*socket=*/7);
  AddRow(stray, 0, kB);
  (*list).NumOfHubs = 200;
  (*list).Hub[0].NumOfBr = 9;
  std::unique_ptr<SystemMemory> holder;
  SystemMemory& map = *FreshMap(holder);
  GatherNodeMemory(map, *list, 0);
  const MapImage m(map);
  EXPECT_EQ(m.TotalMemory(), 8u);
  // The branch count is cut to two: branch 1 of socket 0 is a record of the
  // list (status 0, no rows); socket 7 has no node.
  EXPECT_EQ(m.NodeId(1), 0x03u);
  EXPECT_EQ(m.Total(1), 0u);
  for (u32 n = 2; n < 8; ++n) EXPECT_EQ(m.NodeId(n), 0u) << n;
  // Nothing beyond the node records and totals was written.
  for (size_t at = 0x1DD0; at < 0x24D2; ++at) ASSERT_EQ(m.b[at], 0) << at;
}

// --- capability bits --------------------------------------------------------
struct CapabilityCase {
  const char* name;
  std::vector<std::pair<u32, std::vector<RowKind>>> nodes;  // node index, rows
  u32 interleave;
  std::vector<std::pair<u32, u32>> spare, mirror;  // node, expected
};

TEST(RasCapabilities, FromNodeSizesAndRowGeometry) {
  const std::vector<RowKind> twoA{kA, kA}, oneA{kA};
  const CapabilityCase cases[] = {
      {"one node, two rows of A", {{0, twoA}}, 0x01, {{0, 0x07}, {1, 0}}, {{0, 0}}},
      {"a socket's two branches equal", {{0, twoA}, {1, twoA}}, 0x83, {{0, 0x07}, {1, 0x07}},
       {{0, 0x02}, {1, 0x01}}},
      {"eight equal nodes of one row", {{0, oneA}, {1, oneA}, {2, oneA}, {3, oneA}, {4, oneA}, {5, oneA}, {6, oneA}, {7, oneA}},
       0x8F, {{0, 0x05}, {7, 0x05}}, {{0, 0xFE}, {5, 0xDF}}},
      {"a single-rank row cannot spare a rank", {{0, {kSingleRank}}}, 0x01, {{0, 0x04}}, {{0, 0}}},
      {"the largest geometry decides", {{0, {kA, kQuad}}}, 0x01, {{0, 0x07}}, {{0, 0}}},
      {"larger nodes mirror smaller ones", {{0, twoA}, {2, oneA}}, 0x03, {{0, 0x07}, {2, 0x05}},
       {{0, 0}, {2, 0x01}}},
      {"four nodes, one socket unequal", {{0, oneA}, {1, oneA}, {2, twoA}, {4, oneA}}, 0x07, {}, {{2, 0}, {1, 0x15}}},
  };
  for (const CapabilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SystemMemory> holder;
    SystemMemory& map = *FreshMap(holder);
    for (const auto& [n, rows] : c.nodes) {
      NodeMemory& node = map.Node[n];
      node.NodeId = NodeIdOf(n);
      for (u32 r = 0; r < rows.size(); ++r) {
        node.Row[r].Valid = 1;
        node.Row[r].Geometry[0] = rows[r].addressing;
        node.Row[r].Geometry[1] = rows[r].organisation;
        node.Row[r].SizeGb = static_cast<u16>(rows[r].ranks * rows[r].rankSize / 4);
        node.Total = static_cast<u16>(node.Total + node.Row[r].SizeGb);
      }
    }
    // Stale capability bytes are replaced, not merged.
    std::memset(map.MirroringCapability, 0xFF, sizeof map.MirroringCapability);
    std::memset(map.SpareCapability, 0xFF, sizeof map.SpareCapability);
    ComputeRasCapabilities(map);
    const MapImage m(map);
    EXPECT_EQ(m.InterleaveSupported(), c.interleave);
    for (const auto& [n, v] : c.spare) EXPECT_EQ(m.Spare(n), v) << "spare, node " << n;
    for (const auto& [n, v] : c.mirror) EXPECT_EQ(m.Mirroring(n), v) << "mirror, node " << n;
  }
}

TEST(RasCapabilities, AFailedRowTakesNoPart) {
  std::unique_ptr<SystemMemory> holder;
  SystemMemory& map = *FreshMap(holder);
  NodeMemory& node = map.Node[0];
  node.NodeId = 1;
  node.Total = 16;
  for (u32 r = 0; r < 2; ++r) {
    node.Row[r].Valid = 1;
    node.Row[r].Geometry[0] = kA.addressing;
    node.Row[r].Geometry[1] = kA.organisation;
  }
  node.Row[1].Failed = 1;
  ComputeRasCapabilities(map);
  EXPECT_EQ(MapImage(map).Spare(0), 0x05u);  // one row left: a rank, not a DIMM
}

// --- the mapper registers on the model ------------------------------------------
sim::Platform OneSocket() {
  return sim::parse_platform(R"({"name": "mapper registers", "timing": {"access_ns": 100},
      "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}},
      "sockets": [{"socket": 0, "uncore": {"0x40E0": 8}}]})",
                             "mappers.json");
}

constexpr u32 McOffset(u32 branch, u32 reg) { return reg + 0x1000 * branch; }

// Rows 0 and 1 of A (8 GB a pair), rows 2 and 3 of B (16 GB a pair) on
// socket 0 branch 1: two mappers, B's first because it is larger.
TEST(BranchMappers, TwoGeometriesProgrammedLargestFirst) {
  auto machine = std::make_unique<sim::Machine>(OneSocket());
  sim::Machine& m = *machine;
  sim::Uncore* uncore = m.uncore(0);
  ASSERT_NE(uncore, nullptr);
  uncore->regs().poke(McOffset(1, 0x2A44), 0xABC00000);  // bits 31:20 are not the mapper's

  List list;
  BranchRecord& br = list.Branch(0, 1, 0);
  list.Branch(0, 0, 0, /*status=*/0x4011);  // a failed branch: no rows, no mappers
  AddRow(br, 0, kA);
  AddRow(br, 1, kA);
  AddRow(br, 2, kB);
  AddRow(br, 3, kB);
  std::unique_ptr<SystemMemory> holder;
  SystemMemory& map = *FreshMap(holder);
  MemSetup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.Reserved20[3] = 1;  // rows of one geometry share a mapper
  setup.Reserved1C[0] = 7;  // above 3: 3 is written
  GatherNodeMemory(map, *list, 0);

  sim::FiberBackend backend(m);
  ASSERT_EQ(backend.run([&](int) { MapDimmRows(map, *list, setup, kNoSparingMap); }), sim::RunOutcome::Finished);
  auto reg = [&](u32 r) { return uncore->regs().peek(McOffset(1, r)); };

  // Each mapper covers its two pairs exactly, under the model's decode.
  const u64 expectedBytes[2] = {2 * (16ull << 30), 2 * (8ull << 30)};
  for (u32 mapper = 0; mapper < 2; ++mapper) {
    const sim::MapperLayout l = sim::mapper_layout(reg(0x2A40), reg(0x28E0 + 4 * mapper), reg(0x28F0 + 4 * mapper));
    ASSERT_TRUE(l.ok) << l.why;
    EXPECT_EQ((1ull << l.bits) * 64, expectedBytes[mapper]) << "mapper " << mapper;
    EXPECT_EQ(l.select.width, 1u);
  }
  // Row fields: member << 2 | mapper per row number; bits 31:20 kept.
  const u32 fields = reg(0x2A44);
  EXPECT_EQ(fields >> 20, 0xABCu);
  const u32 field[4] = {(0 << 2) | 1, (1 << 2) | 1, (0 << 2) | 0, (1 << 2) | 0};
  for (u32 r = 0; r < 4; ++r) EXPECT_EQ((fields >> (5 * r)) & 0x1F, field[r]) << "row " << r;
  EXPECT_EQ(reg(0x2A48) & 0xFFFFF, 0xFFFFFu);
  // The options from a zero setup, and the timing word with its cap.
  EXPECT_EQ(reg(0x2A7C) & 0x1FE10003, 0u);
  EXPECT_EQ(reg(0x2A80) & 0x3FFFFE, 0x0Eu);
  EXPECT_EQ(reg(0x28CC), 3u | (4u << 14) | (12u << 19) | (1u << 24));
  // No single mapper: no mask.
  EXPECT_EQ(reg(0x2A4C), 0u);

  // The list's rows name their mappers; the node's mapper sizes follow.
  EXPECT_EQ(br.MapCount, 2);
  const u8 mapperOfRow[4] = {1, 1, 0, 0};
  for (u32 r = 0; r < 4; ++r) EXPECT_EQ(br.DimmRow[r].Mapper, mapperOfRow[r]) << "row " << r;
  const MapImage img(map);
  EXPECT_EQ(img.Node(1, 0x08), 2u);
  EXPECT_EQ(img.MapSize(1, 0), 32u);
  EXPECT_EQ(img.MapSize(1, 1), 16u);
  EXPECT_EQ(img.MapFree(1, 0), 128u);
  EXPECT_EQ(img.Row(1, 0, 0x10, 2), 1u);
  EXPECT_EQ(img.Row(1, 2, 0x10, 2), 0u);
  // The failed branch's registers were written with no row mapped.
  EXPECT_EQ(uncore->regs().peek(McOffset(0, 0x2A44)) & 0xFFFFF, 0xFFFFFu);
}

// A single mapper gets the mask register when the node asks for it; three
// equal rows put the select bits on top and then no mask is written.
TEST(BranchMappers, MaskOnlyForOnePowerOfTwoMapper) {
  struct Case {
    const char* name;
    u32 rows;
    bool masked;
  };
  for (const Case& c : {Case{"two rows", 2, true}, Case{"three rows", 3, false}}) {
    SCOPED_TRACE(c.name);
    auto machine = std::make_unique<sim::Machine>(OneSocket());
    sim::Machine& m = *machine;
    List list;
    BranchRecord& br = list.Branch(0, 0, 0);
    for (u32 r = 0; r < c.rows; ++r) AddRow(br, r, kA);
    std::unique_ptr<SystemMemory> holder;
    SystemMemory& map = *FreshMap(holder);
    MemSetup setup;
    std::memset(&setup, 0, sizeof setup);
    setup.Reserved20[3] = 1;
    setup.Node[0].NodeReserved = 1;
    GatherNodeMemory(map, *list, 0);
    sim::FiberBackend backend(m);
    ASSERT_EQ(backend.run([&](int) { MapDimmRows(map, *list, setup, kNoSparingMap); }), sim::RunOutcome::Finished);
    const auto& regs = m.uncore(0)->regs();
    const u32 rc = regs.peek(0x28E0), drb = regs.peek(0x28F0);
    EXPECT_EQ((drb >> 4) & 1, c.masked ? 0u : 1u);
    EXPECT_EQ(regs.peek(0x2A4C), c.masked ? ComputeMapperMask(0, rc, drb) : 0u);
    if (c.masked) EXPECT_NE(regs.peek(0x2A4C), 0u);
  }
}

// With no memory on any branch the machine stops: the no-memory tag on
// the progress port, no map traced, and the processor halted for good.
std::vector<std::string>* g_lines = nullptr;
void KeepLine(void*, u32, const char* text) {
  if (g_lines) g_lines->push_back(text);
}

TEST(MemoryGathering, NoMemoryStopsTheMachine) {
  auto machine = std::make_unique<sim::Machine>(OneSocket());
  sim::Machine& m = *machine;
  List list;
  BranchRecord& br = list.Branch(0, 0, 0);
  AddRow(br, 0, kA, /*failed=*/false);
  br.DimmRow[0].Valid = 0;  // a row that discovery did not accept
  list.Branch(0, 1, 0, /*status=*/0x4011);
  std::unique_ptr<SystemMemory> holder;
  SystemMemory& map = *FreshMap(holder);
  std::vector<std::string> lines;
  g_lines = &lines;
  SetTraceHook(&KeepLine, nullptr);
  bool returned = false;
  sim::FiberBackend backend(m);
  const sim::RunOutcome outcome = backend.run([&](int) {
    GatherMemoryMaps(map, *list, 0);
    returned = true;
  });
  SetTraceHook(nullptr, nullptr);
  g_lines = nullptr;
  EXPECT_EQ(outcome, sim::RunOutcome::Finished);
  EXPECT_FALSE(returned);
  EXPECT_EQ(m.cpu_state(0), sim::CpuState::Halted);
  bool tagged = false;
  for (const sim::PortEvent& e : m.port_log()) tagged |= e.port == 0xE8 && e.value == 0x4D4E6F4D;  // "MNoM"
  EXPECT_TRUE(tagged);
  bool reported = false, mapTraced = false;
  for (const std::string& l : lines) {
    reported |= l == "BIOS - System Total Memory == 0\n";
    mapTraced |= l.rfind("MRC - Total system memory size", 0) == 0;
  }
  EXPECT_TRUE(reported);
  EXPECT_FALSE(mapTraced);
}

}  // namespace
