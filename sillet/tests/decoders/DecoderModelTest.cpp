// ProgramSadTad on the server model (host fibers): after the QuickPath
// stage's decoders, the SBSP builds the memory map of a population and
// programs it; the model's own address decode of the registers then says
// where each address lands. Expected values come from the description
// (which branches hold DIMMs, their size, TOLM); the firmware's record is
// read by raw offsets only to compare its register images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "fiber/FiberBackend.h"
#include "frame/Access.h"
#include "frame/HostParm.h"
#include "frame/Registers.h"
#include "model/Machine.h"
#include "model/Platform.h"
#include "model/devices/ProcessorSteps.h"
#include "model/devices/Uncore.h"
#include "model/memory/DramDecoder.h"
#include "mrc/map/Interleave.h"
#include "mrc/map/ProgramSadTad.h"
#include "platform/MemSetup.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiRouting.h"
#include "QpiRc/QpiSad.h"
#include "QpiRc/QpiStage.h"
#include "QpiRc/QpiTopology.h"

namespace {

using namespace sim;

constexpr u64 kGb = 1ull << 30;
constexpr u64 kRowGb = 8;  // a lockstep pair of DIMM A in row 0

// SYSTEM_MEMORY by offsets: node records of 954 bytes, TAD table at 0xAA
// (49 bytes an entry, SystemLimit image at 0x29, SBA at 0x1D), TadCount 0x07.
constexpr size_t kNodeSize = 954, kTadAt = 0xAA, kTadSize = 49, kTadCountAt = 0x07;

struct Case {
  const char* name;
  const char* platform;
  u8 branches;      // bit n: node n keeps its DIMMs (the others are emptied)
  u32 mmcfg;        // MMCFG base the QuickPath stage uses = TOLM
  u8 interleave;    // MemSetup byte 0
  u8 hemisphere;    // MemSetup byte 0x1A
};

struct MapRun {
  std::unique_ptr<Machine> machine;
  std::vector<u8> map;  // SYSTEM_MEMORY after programming
  bool finished = false;
  u64 tolm = 0, tohm = 0;
  std::set<int> nodes;
};

// The QuickPath stage up to its decoders (as the full pass does it), then
// the memory map of the nodes with DIMMs, programmed.
void FirmwareSteps(const Case& c, const std::set<int>& nodes, MapRun& out) {
  using namespace sillet;
  static SocketData sd;
  static HostParm block;
  std::memset(&sd, 0, sizeof sd);
  SetHostParmDefaults(block);
  block.MmcfgBase = c.mmcfg;
  block.EntryMmcfgBase = c.mmcfg;
  WriteMmcfgDecoder(QPI_LOCAL_SOCKET, block.MmcfgBase, 0xF0, block.BusLimitOption);
  ProgramIolSadEntry(QPI_LOCAL_SOCKET, IOL_ENTRY_BUS, BootBusTargetList(0), 0xFF, block.MmcfgBase);
  for (u8 e = 1; e <= 5; e++) ClearIolSadEntry(QPI_LOCAL_SOCKET, e, block.MmcfgBase);
  QpiExploreParams params{};
  params.sbspId = 0;
  params.bootPath = QPI_PATH_FULL;
  params.nodeMode = u8((LocalCsrRead32(0x060) >> 8) & 3);
  params.liohSocId = 0;
  params.cpuModel = WSM_EX_MODEL;
  params.stepping = 2;
  ExploreSystemOnHardware(sd, params);
  PruneDualLinks(sd);
  BuildTopologyTrees(sd);
  CheckTopologyComplete(sd);
  u8 buses[MAX_IOH_SOCKETS];
  for (u8 i = 0; i < MAX_IOH_SOCKETS; ++i) buses[i] = IohBootBus(i, 0);
  ProgramRouteTables(sd, 0, buses, nullptr);
  SplitIohResources(sd, block);
  SadTargetLists lists;
  BuildSadTargetLists(block, sd, lists);
  ProgramSocketDecoders(QPI_LOCAL_SOCKET, lists, block, sd);
  for (u8 s = 1; s < MAX_CPU_SOCKETS; s++)
    if (sd.cpu[s].node.Valid()) ProgramSocketDecoders(s, lists, block, sd);
  ProgramIohDecoders(lists, block, sd);

  static SystemMemory map;
  std::memset(&map, 0, sizeof map);
  map.CpuType = 2;
  for (int n : nodes) {
    NodeMemory& node = map.Node[n];
    node.NodeId = NodeIdOf(static_cast<u32>(n));
    node.MapCount = 1;
    node.MapSize[0] = kRowGb;
    node.MapFree[0] = kRowGb * 4;
    node.Total = node.Usable = kRowGb;
    node.Base = kNodeBaseUnplaced;
    node.Row[0].Valid = 1;
    node.Row[0].SizeGb = kRowGb;
    map.TotalMemory = static_cast<u16>(map.TotalMemory + kRowGb);
  }
  map.UsableMemory = map.TotalMemory;
  static MemSetup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.InterleaveType = c.interleave;
  setup.HemisphereMode = c.hemisphere;
  u8 scope = 0;
  const u8 tolmGb = ReadTolmGb();
  StopOnMapFailure(BuildInterleaveTables(map, setup, 0, tolmGb, scope));
  ProgramSadTad(map, scope);
  out.map.assign(reinterpret_cast<const u8*>(&map), reinterpret_cast<const u8*>(&map) + sizeof map);
  out.finished = true;
}

MapRun RunCase(const Case& c) {
  MapRun out;
  Platform p = load_platform(std::string(SIM_PLATFORMS) + "/" + c.platform + ".json");
  for (int n = 0; n < 8; ++n) {
    const bool keep = (c.branches >> n) & 1;
    for (int smi = 0; smi < 2; ++smi)
      for (int ddr = 0; ddr < 2; ++ddr)
        for (int slot = 0; slot < 2; ++slot) {
          DimmDesc& d = p.memory.at(SlotId{n / 2, n % 2, smi, ddr, slot});
          if (!keep) d.present = false;
          else if (d.present && !(ddr == 0 && slot == 0)) d.present = false;  // row 0 only
        }
    if (keep) out.nodes.insert(n);
  }
  for (ProcessorDesc& s : p.sockets) s.uncore[0x4DC] = 0xF;  // every socket present, SBSP 0
  out.machine = std::make_unique<Machine>(std::move(p));
  Machine& m = *out.machine;
  // Only socket 0 runs here. The others stand for processors in their
  // parked loop, which take the -3 and -4 steps of the map's end at once.
  for (int s = 1; s < 4; ++s)
    if (Uncore* u = m.uncore(s))
      u->regs().on_write(ProcessorSteps::kPipeStart, [](Access&, u32, u32 merged) {
        return merged == ProcessorSteps::kStep3 || merged == ProcessorSteps::kStep4 ? 0u : merged;
      });
  // The mappers of row 0 (one lockstep pair of 2R x4 1 Gb DIMMs, 8 GB), as
  // the mapper step leaves them.
  for (int n : out.nodes) {
    RegisterFile& r = m.uncore(n / 2)->regs();
    const u32 mc = 0x2000 + 0x1000 * (n % 2);
    r.poke(mc + 0x8E0, 4 | 3u << 8 | 2u << 12 | 2u << 14);
    r.poke(mc + 0x8F0, 2u << 12 | 1u << 14 | 2u << 18);
    r.poke(mc + 0xA40, 0);
    r.poke(mc + 0xA44, 0xFFFE0);
    r.poke(mc + 0xA48, 0xFFFFF);
    r.poke(mc + 0x8B8, 1);
  }
  FiberBackend b(m);
  b.run([&](int) { FirmwareSteps(c, out.nodes, out); }, {m.cpu_of_socket(0)});
  out.tolm = c.mmcfg;
  const u64 usable = kRowGb * kGb * out.nodes.size();
  out.tohm = usable >= out.tolm ? usable + 4 * kGb - out.tolm : usable;
  return out;
}

std::string Violations(const Machine& m) {
  std::string s;
  for (const Violation& v : m.violations()) s += v.what + "\n";
  return s;
}

const Case kCases[] = {
    {"OneNodeTolm2", "fabric-4s-mesh", 0x01, 0x80000000, 0, 0},
    {"OneNodeTolm3", "fabric-4s-mesh", 0x01, 0xC0000000, 0, 0},
    {"EightNodesNonInterleaved", "fabric-4s-mesh", 0xFF, 0x80000000, 0, 0},
    {"EightNodesGbInterleave", "fabric-4s-mesh", 0xFF, 0x80000000, 3, 0},
    {"BranchPairsHemisphere", "fabric-4s-mesh", 0xFF, 0x80000000, 1, 1},
};

class DecoderProgramming : public ::testing::TestWithParam<Case> {};

// Every line of [0, TOLM) and [4 GB, TOHM) (sampled: the eight lines of an
// interleave round every 64 MB, and the last line) decodes, from every
// socket, to one cell of a DIMM that is there, no two addresses to one
// cell; the hole decodes to no DRAM; the hub decoder agrees; the hubs hold
// TOLM and TOHM; a write by socket 0 reads back from socket 3.
TEST_P(DecoderProgramming, AddressesReachTheirDimms) {
  const Case& c = GetParam();
  MapRun r = RunCase(c);
  ASSERT_TRUE(r.finished) << r.machine->serial_output() << Violations(*r.machine);
  Machine& m = *r.machine;
  EXPECT_EQ(Violations(m), "");
  const DramDecoder& dram = *m.find_device<DramDecoder>();

  std::map<DramCell, u64> seen;
  std::set<int> reached;
  for (u64 a = 0; a < r.tohm + kGb; a += 64ull << 20) {
    for (u64 offset : {0x0ull, 0x40ull, 0x80ull, 0xC0ull, 0x100ull, 0x140ull, 0x180ull, 0x1C0ull, 0x3FFFFC0ull}) {
      const u64 at = a + offset;
      for (int s = 0; s < 4; ++s) {
        const DramDecoder::Probe p = dram.probe(at, s);
        const bool dram_expected = at < r.tohm && !(at >= r.tolm && at < 4 * kGb);
        SCOPED_TRACE("address 0x" + std::to_string(at) + " from socket " + std::to_string(s));
        ASSERT_EQ(p.usable, dram_expected) << p.why;
        if (!dram_expected) continue;
        const int node = p.decoded.cell.socket * 2 + p.decoded.cell.branch;
        EXPECT_TRUE(r.nodes.count(node)) << "node " << node << " has no DIMMs";
        EXPECT_EQ(p.hub_target, p.decoded.cell.socket << 1 | p.decoded.cell.branch) << "hub decoder";
        reached.insert(node);
        if (s != 0) continue;
        auto [it, fresh] = seen.emplace(p.decoded.cell, at);
        EXPECT_TRUE(fresh || it->second == at) << "0x" << std::hex << at << " and 0x" << it->second << " share a cell";
      }
    }
  }
  EXPECT_EQ(reached, r.nodes);

  // TOLM and TOHM in every hub; the high MMIO window above TOHM.
  for (int h = 0; h < 2; ++h) {
    const DramDecoder::HubWindows w = dram.hub_windows(h);
    ASSERT_TRUE(w.present);
    EXPECT_EQ(w.tolm_last, std::min(r.tolm, r.tohm) - 1) << "hub " << h;
    EXPECT_EQ(w.tohm_last, (r.tohm == 4 * kGb ? r.tolm : r.tohm) - 1) << "hub " << h;
    EXPECT_GE(w.mmio_high_base, r.tohm);
  }

  // TAD register images in the record equal the branch's SystemLimit words.
  const DecodeRegisters& regs = dram.registers();
  for (int n : r.nodes) {
    const u8* node = r.map.data() + kNodeSize * n;
    ASSERT_GT(node[kTadCountAt], 0) << "node " << n;
    for (int t = 0; t < node[kTadCountAt]; ++t) {
      u32 image = 0;
      std::memcpy(&image, node + kTadAt + kTadSize * t + 0x29, 4);
      EXPECT_EQ(image & 0x7FFFF, regs.of(n / 2, n % 2).system_limit[t]) << "node " << n << " TAD " << t;
    }
  }

  // Data: written by socket 0 through its decoders, read by socket 3.
  const u32 writer = m.cpu_of_socket(0), reader = m.cpu_of_socket(3);
  for (u32 a = 0x100000; a < r.tolm; a += 0x4000000 + 0x1040) m.mem_write(writer, a, 4, a ^ 0x5A5A0000u);
  for (u32 a = 0x100000; a < r.tolm; a += 0x4000000 + 0x1040) EXPECT_EQ(m.mem_read(reader, a, 4), a ^ 0x5A5A0000u);
  EXPECT_GT(dram.stored_cells(), 0u);
  EXPECT_EQ(Violations(m), "");
}

INSTANTIATE_TEST_SUITE_P(Populations, DecoderProgramming, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// One socket, the legacy hub, MMCFG at 2 GB, the socket listed as present; the
// firmware routine `body` runs on the socket's processor.
struct StopRun {
  std::unique_ptr<Machine> machine;
  RunOutcome outcome = RunOutcome::Running;
  bool returned = false;
  bool tagged(u32 tag) const {
    for (const PortEvent& e : machine->port_log())
      if (e.port == 0xE8 && e.value == tag) return true;
    return false;
  }
};

StopRun RunOnOneSocket(const std::map<u32, u32>& uncore, const std::function<void(Machine&)>& setup,
                       const std::function<void()>& body) {
  StopRun out;
  // A board without a fabric: bus 0 is the legacy hub's, bus 255 the socket's.
  Platform p = parse_platform(R"({"name": "one socket", "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}},
      "sockets": [{"socket": 0}], "memory": {"slots": {"row0": "4g-2rx4-1333-rdimm"}}})",
                              std::string(SIM_PLATFORMS) + "/one-socket.json");
  for (ProcessorDesc& s : p.sockets) {
    s.uncore[0x4DC] = 0x1;
    s.uncore[0x40E0] = 0x8;  // MMCFG at 2 GB
    for (auto [offset, value] : uncore) s.uncore[offset] = value;
  }
  p.time_limit_ns = 60 * kSecond;  // a wait that never ends shows as a hang first
  out.machine = std::make_unique<Machine>(std::move(p));
  if (setup) setup(*out.machine);
  FiberBackend b(*out.machine);
  out.outcome = b.run(
      [&](int) {
        body();
        out.returned = true;
      },
      {0});
  return out;
}

constexpr u32 kTagDecoderFull = 0x4D53454F;  // "MSEO", stop 0xF4
constexpr u32 kTagNoIoh = 0x4D4E494F;        // "MNIO", stop 0x40F0

TEST(DecoderStops, NoHubFoundStops) {
  // The hub on bus 0 has bus 5 as its own, and the system's last bus is 0:
  // no hub is listed.
  const StopRun r = RunOnOneSocket({}, {}, [] {
    sillet::PciCfgWrite16(sillet::PciAddress(0, 20, 0, 0x10A), 0x105);
    sillet::u8 list[4];
    sillet::u32 count = 0;
    sillet::GetSystemIohSocketList(list, &count);
  });
  EXPECT_FALSE(r.returned);
  EXPECT_TRUE(r.tagged(kTagNoIoh));
  for (const Violation& v : r.machine->violations()) ADD_FAILURE() << v.what;  // empty buses read all ones
}

TEST(DecoderStops, FullHubDecoderStopsInsteadOfWritingEntry13) {
  // Entries 0-12 of the hub's array are valid peer ranges: no room for DRAM.
  const StopRun r = RunOnOneSocket({}, {}, [] {
    using namespace sillet;
    for (u32 e = 0; e < 13; ++e) {
      PciCfgWrite32(PciAddress(0, 16, 1, 0x6C), e);
      PciCfgWrite32(PciAddress(0, 16, 1, 0x70), 1);
    }
    DecoderScope scope{};
    scope.iohBus[0] = 0;
    scope.iohCount = 1;
    scope.tolmGb = 2;
    SadEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.Size = 2;
    for (auto& t : entry.TgtList2) t = 0x01;
    ProgramIohSadEntry(entry, scope, 0);
  });
  EXPECT_FALSE(r.returned);
  EXPECT_TRUE(r.tagged(kTagDecoderFull));
  for (const Violation& v : r.machine->violations()) ADD_FAILURE() << v.what;  // nothing written at 13
}

// On Westmere-EX with link errors latched, the preparation cycles the
// branch's recovery and waits, without a bound, for 0xC288 bits 3:0 = 0xA.
TEST(DecoderStops, BranchRecoveryWait) {
  static sillet::SystemMemory map;
  std::memset(&map, 0, sizeof map);
  map.CpuType = 2;
  map.Node[0].Total = 8;
  map.SetupCopy[0x39] = 1;  // second option word bit 0
  const u32 polled = 0x80000000u + u32(sillet::CsrPciAddress(0, 0xC288));
  struct Case {
    const char* name;
    bool errors;
    u32 state;  // what 0xC288 reads
    bool returns;
  } cases[] = {
      {"no errors latched: no wait", false, 0, true},
      {"recovery reports done", true, 0xA, true},
      {"recovery never done: hangs on 0xC288", true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Latched errors of branch 0 (0xC27C bits 13:0) until the second pass
    // masks them; the recovery state as the case says.
    const auto faults = [&c](Machine& m) {
      RegisterFile& regs = m.uncore(0)->regs();
      const bool errors = c.errors;
      regs.on_read(0xC27C, [errors](Access&, u32 stored) { return errors ? stored | 1u : stored; });
      const u32 state = c.state;
      regs.on_read(0xC288, [state](Access&, u32) { return state; });
    };
    const StopRun r = RunOnOneSocket({}, faults, [] { sillet::PrepareMemoryControllers(map); });
    EXPECT_EQ(r.returned, c.returns);
    const RegisterFile& regs = r.machine->uncore(0)->regs();
    if (c.returns) {
      // Bit 2 set, 8 clear; errors still latched after the recovery take the
      // second pass, which sets bit 6 again.
      EXPECT_EQ(regs.peek(0x2874) & 0x144, c.errors ? 0x44u : 0x4u);
      EXPECT_EQ((regs.peek(0xC268) >> 17) & 1, c.errors ? 1u : 0u);
      continue;
    }
    EXPECT_EQ(r.outcome, RunOutcome::Hang);
    bool named = false;
    for (const CpuStatus& s : r.machine->cpu_status())
      for (const PollTarget& t : s.polled) named |= t.address == polled;
    EXPECT_TRUE(named) << "the hang names 0xC288";
  }
}

}  // namespace
