// The firmware's resource split and address decoders on the model's
// fabric: after exploration and route programming the SBSP splits the
// resources and programs every CPU's IOL decoder and every IOH's ranges,
// lists and peer decoder; the decoder truth checks then judge the model's
// registers (and what the firmware reported against them). A second group
// breaks single registers after a good run and expects the checks to name it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Checks.h"
#include "checks/DecoderChecks.h"
#include "checks/FabricChecks.h"
#include "fiber/FiberBackend.h"
#include "model/Platform.h"
#include "model/devices/Uncore.h"
#include "model/fabric/Fabric.h"

#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiRouting.h"
#include "QpiRc/QpiSad.h"
#include "QpiRc/QpiStage.h"
#include "QpiRc/QpiTopology.h"
#include "frame/HostParm.h"
#include "frame/Registers.h"

namespace sim {
namespace {

using Edit = std::function<void(sillet::HostParm&)>;
using Sabotage = std::function<void()>;   // firmware-side writes after the decoders

struct DecoderRun {
  sillet::SocketData sd;
  sillet::HostParm block;
  bool finished = false;
};

// What the stage does up to the decoders on the full pass, in order.
void FullPassDecoders(DecoderRun& run, u8 sbsp, u8 lioh, const Edit& edit, const Sabotage& sabotage) {
  using namespace sillet;
  std::memset(&run.sd, 0, sizeof run.sd);
  SetHostParmDefaults(run.block);
  run.block.SbspId = sbsp;
  run.block.LiohSocId = lioh;
  if (edit) edit(run.block);
  run.block.EntryMmcfgBase = run.block.MmcfgBase;   // checkpoints through the new window
  // Boot decoders: MMCFG with every socket's uncore bus, 64 buses per IOH.
  WriteMmcfgDecoder(QPI_LOCAL_SOCKET, run.block.MmcfgBase, 0xF0, run.block.BusLimitOption);
  ProgramIolSadEntry(QPI_LOCAL_SOCKET, IOL_ENTRY_BUS, BootBusTargetList(lioh), 0xFF, run.block.MmcfgBase);
  for (u8 e = 1; e <= 5; e++) ClearIolSadEntry(QPI_LOCAL_SOCKET, e, run.block.MmcfgBase);

  QpiExploreParams params{};
  params.sbspId = sbsp;
  params.bootPath = QPI_PATH_FULL;
  params.nodeMode = u8((LocalCsrRead32(0x060) >> 8) & 3);
  params.liohSocId = lioh;
  params.cpuModel = WSM_EX_MODEL;
  params.stepping = 2;
  ExploreSystemOnHardware(run.sd, params);
  PruneDualLinks(run.sd);
  BuildTopologyTrees(run.sd);
  CheckTopologyComplete(run.sd);
  u8 buses[MAX_IOH_SOCKETS];
  for (u8 i = 0; i < MAX_IOH_SOCKETS; ++i) buses[i] = IohBootBus(i, lioh);
  ProgramRouteTables(run.sd, sbsp, buses, nullptr);

  SplitIohResources(run.sd, run.block);
  SadTargetLists lists;
  BuildSadTargetLists(run.block, run.sd, lists);
  ProgramSocketDecoders(QPI_LOCAL_SOCKET, lists, run.block, run.sd);
  for (u8 s = 0; s < MAX_CPU_SOCKETS; ++s)
    if (s != sbsp && run.sd.cpu[s].node.Valid()) ProgramSocketDecoders(s, lists, run.block, run.sd);
  ProgramIohDecoders(lists, run.block, run.sd);
  if (sabotage) sabotage();
  run.finished = true;
}

struct Outcome {
  bool finished = false;
  FabricTruth truth;
  std::vector<std::string> routing_faults;
  std::vector<std::string> decoders;
  sillet::HostParm block;
  std::string serial;
  // Per IOH: valid peer entries, and where its peer decoder sends the other
  // IOH's MMIO-low and MMIO-high bases (two-IOH platforms).
  int peer_entries[4] = {};
  int peer_low[4] = {-1, -1, -1, -1}, peer_high[4] = {-1, -1, -1, -1};
};

Outcome RunDecoders(const char* platform, int sbsp, const Edit& edit = {}, const Sabotage& sabotage = {},
            bool gaps_allowed = false) {
  Platform p = load_platform(std::string(SIM_PLATFORMS) + "/" + platform + ".json");
  const FabricDesc desc = *p.fabric;
  const u8 lioh = u8(desc.legacy_ioh);
  for (ProcessorDesc& s : p.sockets) s.uncore[0x4D8] = 1u << 24;   // a stop's detail line on the serial port
  Machine m(std::move(p));
  static DecoderRun run;
  std::memset(&run, 0, sizeof run);
  FiberBackend b(m);
  b.run([&](int) { FullPassDecoders(run, u8(sbsp), lioh, edit, sabotage); }, {m.cpu_of_socket(sbsp)});

  Outcome o;
  o.finished = run.finished;
  o.serial = m.serial_output();
  for (const Violation& v : m.violations()) o.routing_faults.push_back(v.what);
  o.block = run.block;
  o.truth = fabric_truth(desc, sbsp);
  const Fabric& f = *m.find_device<Fabric>();
  DecoderExpect expect;
  expect.legacy_ioh = lioh;
  expect.peer_mmio_low = !run.block.SkipIohRange1;
  expect.peer_mmio_high = !run.block.SkipIohRange2;
  expect.gaps_allowed = gaps_allowed;
  const ReportedRanges reported = reported_ranges(reinterpret_cast<const u8*>(&run.block));
  o.decoders = check_decoders(f, o.truth, expect, &reported);
  for (int i = 0; i < 4; ++i) {
    if (!o.truth.has_ioh(i)) continue;
    for (int e = 0; e < Decoders::kPeerEntries; ++e) o.peer_entries[i] += f.decoders().peer_entry(i, e).valid;
    const int other = 1 - i;
    if (other < 0 || !o.truth.has_ioh(other)) continue;
    o.peer_low[i] = f.decoders().peer_target(i, run.block.IohResource[other].MmioLowBase);
    o.peer_high[i] = f.decoders().peer_target(i, run.block.IohResource[other].MmioHighBase);
  }
  return o;
}

// ------------------------------------------------------------ good systems

struct Good {
  const char* name;
  const char* platform;
  int sbsp;
  Edit edit;
  bool gaps_allowed = false;
};

const Good kGood[] = {
    {"MeshTwoIohs", "fabric-4s-mesh", 0, {}},
    {"MeshSbsp1", "fabric-4s-mesh", 1, {}},
    {"MeshWeightsOneAndThree", "fabric-4s-mesh", 0,
     [](sillet::HostParm& h) {
       h.IohWeightA[0] = 1;
       h.IohWeightA[1] = 3;
     }},
    {"MeshUnevenWeightsEverywhere", "fabric-4s-mesh", 1,
     [](sillet::HostParm& h) {
       h.IohWeightB[0] = 3;
       h.IohWeightC[1] = 5;
       h.MmiohSize = 4;
     }},
    {"MeshMmcfgLow", "fabric-4s-mesh", 0, [](sillet::HostParm& h) { h.MmcfgBase = 0x40000000; }},
    {"RingTwoIohs", "fabric-4s-ring", 1, {}},
    {"LegacyIohAtPosition1", "fabric-3s-lioh1", 0, {}},
    {"ReservedAbsentIohLeavesAGap", "fabric-3s-lioh1", 3, [](sillet::HostParm& h) { h.ReservedIohSockets = 1u << 0; },
     true},
    {"OneCpuReservedIoh2", "fabric-1s-1ioh", 0, [](sillet::HostParm& h) { h.ReservedIohSockets = 1u << 2; }, true},
};

class DecoderScenario : public ::testing::TestWithParam<Good> {};

TEST_P(DecoderScenario, DecodersAgreeWithEachOtherAndTheHubs) {
  const Good& g = GetParam();
  const Outcome o = RunDecoders(g.platform, g.sbsp, g.edit, {}, g.gaps_allowed);
  ASSERT_TRUE(o.finished) << "the firmware stopped:\n" << o.serial << join_lines(o.routing_faults);
  EXPECT_TRUE(o.routing_faults.empty()) << join_lines(o.routing_faults);
  EXPECT_TRUE(o.decoders.empty()) << join_lines(o.decoders);
}

INSTANTIATE_TEST_SUITE_P(Platforms, DecoderScenario, ::testing::ValuesIn(kGood),
                         [](const ::testing::TestParamInfo<Good>& i) { return std::string(i.param.name); });

TEST(DecoderSplit, WeightsOneAndThreeGiveTheSecondHubMostBuses) {
  const Outcome o = RunDecoders("fabric-4s-mesh", 0, [](sillet::HostParm& h) { h.IohWeightA[1] = 3; });
  ASSERT_TRUE(o.finished);
  EXPECT_EQ(o.block.IohResource[0].BusLimit, 63);
  EXPECT_EQ(o.block.IohResource[1].BusBase, 64);
  EXPECT_EQ(o.block.IohResource[1].BusLimit, 247);
  EXPECT_TRUE(o.decoders.empty()) << join_lines(o.decoders);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(o.peer_entries[i], 2) << i;
    EXPECT_EQ(o.peer_low[i], 4 * (1 - i)) << i;
    EXPECT_EQ(o.peer_high[i], 4 * (1 - i)) << i;
  }
}

TEST(DecoderSplit, PeerRangesLeftOutByTheOptionBytes) {
  // Byte 0x015 leaves the peers' MMIO-low out, byte 0x016 their MMIO-high.
  for (int option = 0; option < 2; ++option) {
    const Outcome o = RunDecoders("fabric-4s-mesh", 0, [option](sillet::HostParm& h) {
      (option == 0 ? h.SkipIohRange1 : h.SkipIohRange2) = 1;
    });
    ASSERT_TRUE(o.finished);
    EXPECT_TRUE(o.decoders.empty()) << join_lines(o.decoders);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE("IOH " + std::to_string(i) + ", option " + std::to_string(option));
      EXPECT_EQ(o.peer_entries[i], 1);
      EXPECT_EQ(o.peer_low[i], option == 0 ? -1 : 4 * (1 - i));
      EXPECT_EQ(o.peer_high[i], option == 1 ? -1 : 4 * (1 - i));
    }
  }
}

// ------------------------------------------------------ the checks see faults

struct Broken {
  const char* name;
  Sabotage sabotage;
  const char* finding;   // the start of one expected finding
};

u32 Prm(u8 entry, u32 pld) { return sillet::IolSadPrm(entry, pld); }

void WriteIol(u8 socket, u8 entry, u32 pld, u32 prm) {
  using namespace sillet;
  DecoderCsrWrite(socket, IOL_SAD_SELECT, entry | IOL_SAD_SELECT_BIT, 0x80000000);
  DecoderCsrWrite(socket, IOL_SAD_PLD, pld, 0x80000000);
  DecoderCsrWrite(socket, IOL_SAD_PRM, prm, 0x80000000);
}

const Broken kBroken[] = {
    // Socket 2 sends the legacy I/O of IOH 1 to IOH 0.
    {"OneCpuDisagrees", [] { WriteIol(2, 7, 0, Prm(7, 0)); }, "(a) legacy I/O 0x8000: socket 2 sends to node 0"},
    {"ParityBroken", [] { WriteIol(1, 5, 0x00002200, Prm(5, 0x00002200) ^ (1u << 8)); }, "(a) IOAPIC 0x0: socket 1"},
    {"WrongEntryType", [] { WriteIol(3, 4, 0x22220000, (Prm(4, 0x22220000) & ~7u) | 4u); },
     "(a) IOH configuration 0xFD000000: socket 3"},
    // IOH 1 also claims buses 96-127 of IOH 0.
    {"OverlappingBuses", [] { sillet::PciCfgWrite8(sillet::PciAddress(128, 20, 0, 0x11C), 96); },
     "(b) bus 0x60 claimed by IOHs 0 and 1"},
    // IOH 0's lists say nothing of IOH 1.
    {"StaleHubList", [] { sillet::PciCfgWrite32(sillet::PciAddress(0, 16, 1, 0xA4), 1); }, "(d) IOH 0 bus list slot 4"},
    // A peer entry of IOH 1 aimed at itself.
    {"PeerEntryToSelf",
     [] {
       using namespace sillet;
       PciCfgWrite32(PciAddress(128, 16, 1, 0x6C), 15);
       PciCfgWrite32(PciAddress(128, 16, 1, 0x70), PeerSadFirstWord(4) | 1);
       PciCfgWrite32(PciAddress(128, 16, 1, 0x74), PeerSadSecondWord(4));
     },
     "(g) IOH 1 peer entry 15 targets node 4"},
    // IOH 1 forgets its own bus: nobody answers there any more.
    {"HubOnAnotherBus", [] { sillet::PciCfgWrite16(sillet::PciAddress(128, 20, 0, 0x10A), 0x1A0); },
     "(h) socket 0 reading bus 128 of IOH 1: IOH 1 owns bus 160"},
};

class DecoderFault : public ::testing::TestWithParam<Broken> {};

TEST_P(DecoderFault, ChecksNameTheBrokenDecoder) {
  const Broken& br = GetParam();
  const Outcome o = RunDecoders("fabric-4s-mesh", 0, {}, br.sabotage);
  ASSERT_TRUE(o.finished);
  bool seen = false;
  for (const std::string& line : o.decoders) seen |= line.rfind(br.finding, 0) == 0;
  EXPECT_TRUE(seen) << "expected \"" << br.finding << "\" among:\n" << join_lines(o.decoders);
}

INSTANTIATE_TEST_SUITE_P(Registers, DecoderFault, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<Broken>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace sim
