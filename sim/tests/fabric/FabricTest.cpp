// The firmware's QuickPath exploration and route programming on the model's
// fabric: every configuration access travels hop by hop through the route
// tables the firmware wrote, and the result is judged against the platform
// description (presence, link words, dual links, unicast and broadcast
// delivery), never against the firmware's own tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Checks.h"
#include "checks/FabricChecks.h"
#include "fiber/FiberBackend.h"
#include "model/Platform.h"
#include "model/devices/Uncore.h"
#include "model/fabric/Fabric.h"

#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiRouting.h"
#include "QpiRc/QpiTopology.h"
#include "frame/Registers.h"

namespace sim {
namespace {

// ----------------------------------------------------------- the firmware run

// What the SBSP leaves behind; lives outside the fiber stacks.
struct QpiRun {
  sillet::SocketData sd;
  bool finished = false;
  u32 final_reads[4] = {};  // register 0x060 of each socket read through the final routes
};

u32 IolParity(u32 targets, u32 attributes, u32 first) {
  u32 bits = 0;
  for (u32 b = first; b < 32; b += 2) bits += (targets >> b) & 1;
  for (u32 b = first; b < 8; b += 2) bits += (attributes >> b) & 1;
  return bits & 1;
}

// The decoder set-up the stage makes before exploring: MMCFG at
// 0x80000000 with every socket's uncore bus decoded, and IOL entry 0 with
// 64 buses per IOH position, the legacy IOH owning buses 0-63.
void BootDecoders(u8 lioh) {
  using namespace sillet;
  LocalCsrWrite32(0x40E0, (LocalCsrRead32(0x40E0) & ~0xFFFu) | (0xF0u << 4) | 0x8);
  u32 targets = 0;
  for (u32 slot = 0; slot < 8; ++slot) {
    const u32 position = slot / 2;
    const u32 ioh = position == 0 ? lioh : (position == lioh ? 0 : position);
    targets |= (2 * ioh) << (4 * slot);
  }
  u32 attributes = 4 | (1u << 3);
  attributes |= IolParity(targets, attributes, 0) << 8;
  attributes |= IolParity(targets, attributes, 1) << 9;
  attributes |= 1u << 15;
  LocalCsrWrite32(0x40F0, 0x20);
  LocalCsrWrite32(0x40F4, targets);
  LocalCsrWrite32(0x40F8, attributes);
}

// Exploration, pruning, trees and final route tables on the SBSP, as the
// full pass runs them, then a read of every socket over the final routes.
void ExploreAndRoute(QpiRun& run, u8 sbsp, u8 lioh) {
  using namespace sillet;
  BootDecoders(lioh);
  std::memset(&run.sd, 0, sizeof run.sd);
  QpiExploreParams params{};
  params.sbspId = sbsp;
  params.bootPath = 2;
  params.nodeMode = u8((LocalCsrRead32(0x060) >> 8) & 3);
  params.liohSocId = lioh;
  params.cpuModel = 15;
  params.stepping = 2;
  ExploreSystemOnHardware(run.sd, params);
  PruneDualLinks(run.sd);
  BuildTopologyTrees(run.sd);
  CheckTopologyComplete(run.sd);
  u8 buses[MAX_IOH_SOCKETS];
  for (u8 i = 0; i < MAX_IOH_SOCKETS; ++i) buses[i] = IohBootBus(i, lioh);
  ProgramRouteTables(run.sd, sbsp, buses, nullptr);
  for (u8 s = 0; s < MAX_CPU_SOCKETS; ++s)
    if (run.sd.cpu[s].node.Valid()) run.final_reads[s] = CsrRead32(s, 0, 0, 0x060);
  run.finished = true;
}

struct Result {
  FabricTruth truth;
  u8 cpus_found = 0, iohs_found = 0;
  u8 ring_flag = 0;
  u32 cpu_links[4][4] = {};
  u32 ioh_links[4][2] = {};
  bool finished = false;
  std::vector<std::string> faults;
  std::vector<std::string> unicast, broadcast, links, presence, home_agents;
  bool final_reads_ok = true;
};

Result RunQpi(Platform p, int sbsp, const std::function<void(Machine&)>& inspect = {}) {
  const FabricDesc desc = *p.fabric;
  const u8 lioh = u8(desc.legacy_ioh);
  Machine m(std::move(p));
  static QpiRun run;
  run = QpiRun{};
  FiberBackend b(m);
  b.run([&](int) { ExploreAndRoute(run, u8(sbsp), lioh); }, {m.cpu_of_socket(sbsp)});

  Result r;
  r.finished = run.finished;
  r.truth = fabric_truth(desc, sbsp);
  for (int s = 0; s < 4; ++s) {
    if (run.sd.cpu[s].node.Valid()) r.cpus_found |= u8(1u << s);
    for (int k = 0; k < 4; ++k) r.cpu_links[s][k] = run.sd.cpu[s].link[k].raw;
    if (run.sd.ioh[s].node.Valid()) r.iohs_found |= u8(1u << s);
    for (int j = 0; j < 2; ++j) r.ioh_links[s][j] = run.sd.ioh[s].link[j].raw;
    if (run.sd.cpu[s].node.Valid() && run.final_reads[s] != m.uncore(s)->regs().peek(0x060))
      r.final_reads_ok = false;
  }
  r.ring_flag = run.sd.ringFlag;
  const Fabric& f = *m.find_device<Fabric>();
  for (const RoutingFault& x : f.faults()) r.faults.push_back(x.what);
  r.presence = check_presence(r.truth, r.cpus_found, r.iohs_found);
  r.links = check_link_words(desc, r.truth, r.cpu_links, r.ioh_links);
  r.unicast = check_unicast(f, r.truth);
  r.broadcast = check_broadcast(f, r.truth);
  r.home_agents = home_agent_report(f, r.truth);
  if (inspect) inspect(m);
  return r;
}

Platform Load(const std::string& name) { return load_platform(std::string(SIM_PLATFORMS) + "/" + name + ".json"); }

// ------------------------------------------------------------- the scenarios

struct Scenario {
  const char* name;
  const char* platform;
  int sbsp;
  std::function<void(Platform&)> change;  // a fault on the platform, or nothing
  u8 cpus;                                // sockets the SBSP must find
  u8 iohs;
  u8 ring_flag;
};

void LinkDown(Platform& p, const char* a, const char* b) {
  for (LinkDesc& l : p.fabric->links)
    if ((l.end[0].text() == a && l.end[1].text() == b) || (l.end[0].text() == b && l.end[1].text() == a))
      l.up[0] = l.up[1] = false;
}

const Scenario kScenarios[] = {
    {"OneCpuOneIoh", "fabric-1s-1ioh", 0, {}, 0b0001, 0b0001, 0},
    {"TwoCpusCrossedSbsp1", "fabric-2s-crossed", 1, {}, 0b0011, 0b0001, 0},
    {"TwoCpusDualLink", "fabric-2s-dual", 0, {}, 0b0011, 0b0001, 0},
    {"TwoCpusDualLinkSbsp1", "fabric-2s-dual", 1, {}, 0b0011, 0b0001, 0},
    {"FourCpusMeshTwoIohs", "fabric-4s-mesh", 0, {}, 0b1111, 0b0011, 0},
    {"FourCpusMeshSbsp3", "fabric-4s-mesh", 3, {}, 0b1111, 0b0011, 0},
    {"FourCpuRing", "fabric-4s-ring", 0, {}, 0b1111, 0b0011, 1},
    {"FourCpuRingSbsp2", "fabric-4s-ring", 2, {}, 0b1111, 0b0011, 1},
    {"RingWithDiagonal", "fabric-4s-ring-diagonal", 0, {}, 0b1111, 0b0011, 0},
    {"Sockets013LegacyIoh1", "fabric-3s-lioh1", 0, {}, 0b1011, 0b0010, 0},
    {"Sockets013Sbsp3", "fabric-3s-lioh1", 3, {}, 0b1011, 0b0010, 0},
    // Faults that leave a working system.
    {"MeshRedundantLinkDown", "fabric-4s-mesh", 0, [](Platform& p) { LinkDown(p, "C0.1", "C2.0"); }, 0b1111, 0b0011, 0},
    {"CrossedIohLinkDown", "fabric-2s-crossed", 1, [](Platform& p) { LinkDown(p, "C1.3", "H0.1"); }, 0b0011, 0b0001, 0},
    // Only the CPU link down: socket 0 is reachable only through the IOH,
    // which is not explored through, so it is silently absent.
    {"CrossedCpuLinkDown", "fabric-2s-crossed", 1, [](Platform& p) { LinkDown(p, "C0.0", "C1.2"); }, 0b0010, 0b0001, 0},
};

class FabricScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(FabricScenario, RoutesMatchTheConfiguredGraph) {
  const Scenario& sc = GetParam();
  Platform p = Load(sc.platform);
  if (sc.change) sc.change(p);
  const Result r = RunQpi(std::move(p), sc.sbsp);
  ASSERT_TRUE(r.finished) << "the firmware stopped before the end";
  EXPECT_EQ(r.truth.cpus, sc.cpus) << "scenario table and description disagree";
  EXPECT_EQ(r.truth.iohs, sc.iohs);
  EXPECT_TRUE(r.faults.empty()) << join_lines(r.faults);
  EXPECT_TRUE(r.presence.empty()) << join_lines(r.presence);
  EXPECT_TRUE(r.links.empty()) << join_lines(r.links);
  EXPECT_TRUE(r.unicast.empty()) << join_lines(r.unicast);
  EXPECT_TRUE(r.broadcast.empty()) << join_lines(r.broadcast);
  EXPECT_TRUE(r.final_reads_ok);
  EXPECT_EQ(r.ring_flag, sc.ring_flag);
}

INSTANTIATE_TEST_SUITE_P(Platforms, FabricScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace sim
