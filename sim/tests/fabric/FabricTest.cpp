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
  // A node-mode-3 socket without a legacy-IOH link waits for a release
  // that the full boot gives; here it runs on its own.
  m.release(m.cpu_of_socket(sbsp), 0);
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

enum class Expect { Routed, Stopped, RoutingFaults };

struct Scenario {
  const char* name;
  const char* platform;
  int sbsp;
  std::function<void(Platform&)> change;  // a fault on the platform, or nothing
  u8 cpus;                                // sockets the SBSP must find
  u8 iohs;
  u8 ring_flag;
  Expect expect = Expect::Routed;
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
    // Socket 1 has dual links to two neighbours: one pair pruned each.
    {"ChainOfDualPairs", "fabric-3s-dual-pairs", 1, {}, 0b0111, 0b0001, 0},
    {"DualLinkRequestsFromPort6", "fabric-2s-dual", 0, [](Platform& p) { p.fabric->request_port = 6; }, 0b0011,
     0b0001, 0},
    // Faults that leave a working system.
    {"MeshRedundantLinkDown", "fabric-4s-mesh", 0, [](Platform& p) { LinkDown(p, "C0.1", "C2.0"); }, 0b1111, 0b0011, 0},
    {"CrossedIohLinkDown", "fabric-2s-crossed", 1, [](Platform& p) { LinkDown(p, "C1.3", "H0.1"); }, 0b0011, 0b0001, 0},
    // Only the CPU link down: socket 0 is reachable only through the IOH,
    // which is not explored through, so it is silently absent.
    {"CrossedCpuLinkDown", "fabric-2s-crossed", 1, [](Platform& p) { LinkDown(p, "C0.0", "C1.2"); }, 0b0010, 0b0001, 0},
    // Both links of IOH 0 to socket 0: the stage stops.
    {"IohDualLink", "fabric-2s-dual", 0,
     [](Platform& p) {
       for (LinkDesc& l : p.fabric->links)
         if (l.end[0].text() == "C1.0") l.end[0] = LinkEnd{true, 0, 3};
       p.sockets[0].uncore[0x4D8] = 1u << 24;  // the stop's detail line on the serial port
     },
     0b0011, 0b0001, 0, Expect::Stopped},
    // The diagonal is up at socket 0 only: the SBSP finds socket 2 over it
    // and every access sent that way is lost (the stage then stops).
    {"AsymmetricDiagonal", "fabric-4s-ring-diagonal", 0,
     [](Platform& p) {
       for (LinkDesc& l : p.fabric->links)
         if (l.end[0].text() == "C0.3") l.up[1] = false;
     },
     0b1111, 0b0011, 1, Expect::RoutingFaults},
};

class FabricScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(FabricScenario, RoutesMatchTheConfiguredGraph) {
  const Scenario& sc = GetParam();
  Platform p = Load(sc.platform);
  if (sc.change) sc.change(p);
  bool stop_signalled = false;
  std::string serial;
  const Result r = RunQpi(std::move(p), sc.sbsp, [&](Machine& m) {
    serial = m.serial_output();
    for (const PortEvent& e : m.port_log()) stop_signalled |= e.port == 0xCA2 && e.value == 0x8D;
  });
  if (sc.expect == Expect::Stopped) {
    EXPECT_FALSE(r.finished);
    EXPECT_TRUE(stop_signalled) << "no QuickPath failure status on port 0xCA2";
    EXPECT_NE(serial.find("QpiMain: 1877"), std::string::npos) << serial;
    EXPECT_TRUE(r.faults.empty()) << join_lines(r.faults);
    return;
  }
  if (sc.expect == Expect::RoutingFaults) {
    ASSERT_FALSE(r.faults.empty());
    EXPECT_NE(r.faults[0].find("link down at C0.3"), std::string::npos) << r.faults[0];
    return;
  }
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


// ------------------------------------------------ what the model calls a fault

// Unicast entry data for a route from input `in` out of port `out`, with
// the destination-is-CPU bit and both parity bits.
u32 Entry(int in, int out) {
  const int code = in < 4 ? (out > in ? out - 1 : out) : (out < 4 ? out + 3 : out - 4 - (out > in ? 1 : 0));
  u32 e = u32(code) | u32(code) << 6 | 1u << 10;
  e |= u32(__builtin_popcount(e & 0x17) & 1) << 5;
  e |= u32(__builtin_popcount(e & 0x5C0) & 1) << 11;
  return e;
}

void WriteEntry(Machine& m, int socket, int port, int index, u32 data) {
  Access a;
  const u16 block = u16(0x8000 + 0x800 * ((port >> 2) & 1) + 0x200 * ((port >> 1) & 1) + 0x20 * (port & 1));
  m.uncore(socket)->regs().write(a, block + 0x84, 4, (1u << 31) | u32(index) << 24 | data);
}

struct Breakage {
  const char* name;
  std::function<void(Machine&)> apply;  // on the ring after a good run
  u8 bus;                                // read from socket 0
  const char* fault;                     // what the routing fault names
  bool write_lost;                       // the request never arrived
};

// Ring: S0 port 0 - S1 port 1, S1 port 0 - S2 port 1, S2 port 0 - S3 port 1,
// S3 port 0 - S0 port 1, S0 port 4 - IOH 0. Table index 3 is socket 1.
const Breakage kBreakages[] = {
    {"InvalidEntry", [](Machine& m) { WriteEntry(m, 0, 2, 3, Fabric::kInvalidUnicast); }, 0xFE, "invalid entry 3", true},
    {"ParityError", [](Machine& m) { WriteEntry(m, 0, 2, 3, Entry(2, 0) ^ (1u << 5)); }, 0xFE, "parity error", true},
    {"NoLinkOnPort", [](Machine& m) { WriteEntry(m, 0, 2, 3, Entry(2, 5)); }, 0xFE, "no link at C0.3", true},
    {"IohAskedToForward", [](Machine& m) { WriteEntry(m, 0, 2, 3, Entry(2, 4)); }, 0xFE, "IOH 0 asked to forward",
     true},
    {"LoopAroundTheRing",
     [](Machine& m) {  // IOH 1 (index 2) sent round the ring for ever
       WriteEntry(m, 0, 2, 2, Entry(2, 0));
       for (int s = 0; s < 4; ++s) WriteEntry(m, s, 1, 2, Entry(1, 0));
     },
     0x40, "loop", true},
    {"AnswerLost", [](Machine& m) { WriteEntry(m, 1, 7, 1, Fabric::kInvalidUnicast); }, 0xFE,
     "answer from socket 1: invalid entry 1", false},
};

class FabricBreakage : public ::testing::TestWithParam<Breakage> {};

TEST_P(FabricBreakage, ReadsAllOnesLosesTheWriteAndRecordsTheFault) {
  const Breakage& br = GetParam();
  RunQpi(Load("fabric-4s-ring"), 0, [&](Machine& m) {
    const Fabric& f = *m.find_device<Fabric>();
    ASSERT_TRUE(f.faults().empty());
    br.apply(m);
    Access a;
    a.cpu = m.cpu_of_socket(0);
    EXPECT_EQ(m.config_read(a, br.bus, 0, 4, 0xC4, 4), 0xFFFFFFFFu);
    ASSERT_EQ(f.faults().size(), 1u);
    EXPECT_NE(f.faults()[0].what.find(br.fault), std::string::npos) << f.faults()[0].what;
    EXPECT_NE(f.faults()[0].what.find("S0 in2"), std::string::npos) << "the path is recorded";
    EXPECT_EQ(m.violations().size(), 1u);
    if (br.bus == 0xFE) {
      m.config_write(a, br.bus, 0, 4, 0xC4, 4, 0x1234);
      EXPECT_EQ(m.uncore(1)->regs().peek(0x4C4) == 0x1234, !br.write_lost);
      EXPECT_EQ(f.faults().size(), 2u);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Ring, FabricBreakage, ::testing::ValuesIn(kBreakages),
                         [](const ::testing::TestParamInfo<Breakage>& i) { return std::string(i.param.name); });

// An IOH answers its own devices on any bus that reaches it until its own
// bus is assigned, then only there.
TEST(FabricIoh, AnswersOnAnyBusUntilItsOwnBusIsAssigned) {
  RunQpi(Load("fabric-4s-mesh"), 0, [](Machine& m) {
    Access a;
    a.cpu = m.cpu_of_socket(0);
    const u32 word = m.find_device<Fabric>()->ioh_route_word(1);
    EXPECT_EQ(m.config_read(a, 0x40, 16, 1, 0x44, 4), word);
    EXPECT_EQ(m.config_read(a, 0x75, 16, 1, 0x44, 4), word);
    m.config_write(a, 0x40, 20, 0, 0x10A, 2, 0x100 | 0x50);
    EXPECT_EQ(m.config_read(a, 0x50, 16, 1, 0x44, 4), word);
    EXPECT_TRUE(NoViolations(m));
    // Its old bus is now behind it, where nothing answers: a master abort,
    // all ones without a violation (the memory stage probes such buses).
    EXPECT_EQ(m.config_read(a, 0x40, 16, 1, 0x44, 4), 0xFFFFFFFFu);
    EXPECT_TRUE(NoViolations(m));
    // Link registers of IOH 1 as the description gives them: link 0 to
    // socket 2 link 3 (router port 5), link 1 to socket 3 (port 5).
    EXPECT_EQ(m.config_read(a, 0x50, 16, 0, 0xC8, 4) >> 24, 6u);
    EXPECT_EQ(m.config_read(a, 0x50, 17, 0, 0xCC, 4), 0x20u | 5u | (1u << 8));
    EXPECT_EQ(m.config_read(a, 0x50, 17, 0, 0xD8, 4), 1u);
  });
}

// Node ids 4s + 1 and 4s + 3 (home agents) share their route table index
// with IOH s and with the utility box of socket s.
TEST(FabricHomeAgents, SecondHomeAgentFollowsTheUtilityBoxFirstFollowsTheIoh) {
  const Result r = RunQpi(Load("fabric-4s-mesh"), 0);
  ASSERT_TRUE(r.finished);
  // Sockets 0 and 1 have an IOH at their own position; 2 and 3 do not, so
  // their first home agent has no route at all.
  std::string text = join_lines(r.home_agents);
  EXPECT_EQ(text.find("node 11"), std::string::npos) << text;
  EXPECT_EQ(text.find("node 15"), std::string::npos) << text;
  EXPECT_NE(text.find("node 9: invalid entry 4"), std::string::npos) << text;
  EXPECT_NE(text.find("node 13: invalid entry 6"), std::string::npos) << text;
  EXPECT_NE(text.find("socket 0 to node 5: IOH 1 asked to forward"), std::string::npos) << text;
}

// The next pass reaches the sockets through the routes of the last one.
TEST(FabricReset, RoutesSurviveAWarmResetNotAPowerCycle) {
  RunQpi(Load("fabric-4s-ring"), 0, [](Machine& m) {
    Fabric& f = *m.find_device<Fabric>();
    const FabricTruth t = fabric_truth(f.desc(), 0);
    f.reset(ResetKind::Warm);
    EXPECT_TRUE(check_unicast(f, t).empty()) << join_lines(check_unicast(f, t));
    f.reset(ResetKind::PowerOn);
    const RouteResult r = f.route_from_cpu(0, 2, 4 * 2 + 2);
    EXPECT_FALSE(r.delivered);
    EXPECT_EQ(r.failure, "invalid entry 5");
    EXPECT_FALSE(f.ioh_route_committed(0));
  });
}

// ------------------------------------------------------- the description

Platform WithFabric(const std::string& fabric) {
  return parse_platform(R"({"sockets": [{"socket": 0}, {"socket": 1}], "fabric": )" + fabric + "}", "f.json");
}

TEST(FabricDescription, ReadsEndsStatesAndAttributes) {
  const Platform p = WithFabric(R"({"iohs": [1, 0], "legacy_ioh": 1, "links": [
      {"a": "C0.2", "b": "C1.0", "up": [true, false], "attributes": [3, "0xC"]},
      {"a": "C1.3", "b": "H1.1", "faults": {"peer_a": "0x27"}}]})");
  ASSERT_TRUE(p.fabric);
  EXPECT_EQ(p.fabric->iohs, (std::vector<int>{0, 1}));
  EXPECT_EQ(p.fabric->legacy_ioh, 1);
  const LinkDesc& l = p.fabric->links[0];
  EXPECT_EQ(l.end[0].text() + l.end[1].text(), "C0.2C1.0");
  EXPECT_TRUE(l.up[0] && !l.up[1] && !l.usable());
  EXPECT_EQ(l.attributes[1], 0xCu);
  EXPECT_EQ(*p.fabric->links[1].peer_override[0], 0x27u);
  EXPECT_FALSE(parse_platform(R"({"sockets": [{"socket": 0}]})", "g.json").fabric);
}

TEST(FabricDescription, BadEntriesAreNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"iohs": [0], "links": [{"a": "C0.4", "b": "H0.0"}]})", "fabric.links[0].a: \"C0.4\" is not a link end"},
      {R"({"iohs": [0], "links": [{"a": "C2.0", "b": "H0.0"}]})", "fabric.links[0].a: C2.0: no such socket"},
      {R"({"iohs": [0], "links": [{"a": "C0.0", "b": "H1.0"}]})", "fabric.links[0].b: H1.0: no such IOH"},
      {R"({"iohs": [0], "links": [{"a": "C0.0", "b": "H0.0"}, {"a": "C1.0", "b": "C0.0"}]})",
       "fabric.links[1].b: C0.0 is the end of another link"},
      {R"({"iohs": [0], "links": [{"a": "C0.0", "b": "C0.1"}]})", "fabric.links[0]: a link joins two sockets"},
      {R"({"iohs": [0], "legacy_ioh": 2, "links": []})", "fabric.legacy_ioh: not one of the listed IOHs"},
      {R"({"iohs": [0], "links": [{"a": "C0.0", "b": "H0.0", "up": "yes"}]})", "fabric.links[0].up: expected true"},
      {R"({"iohs": [0], "links": [], "colour": 1})", "fabric: unknown key \"colour\""},
  };
  for (const auto& [fabric, message] : cases) {
    try {
      WithFabric(fabric);
      ADD_FAILURE() << "accepted: " << fabric;
    } catch (const PlatformError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("f.json: ") + message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace sim
