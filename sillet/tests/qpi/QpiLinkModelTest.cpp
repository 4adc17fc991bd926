// The link steps on the server model: a small flow on the SBSP's fiber runs
// them pass by pass as the stage does (first pass: speed and electrical
// set-up, speed reset when the strap changes; full pass: IOH peers and link
// health), and the model's truth (speed latched at the reset, link training,
// the electrical record, the configured faults) judges the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiLinkSteps.h"
#include "QpiRc/QpiRouting.h"
#include "QpiRc/QpiStage.h"
#include "QpiRc/QpiTopology.h"
#include "checks/FabricChecks.h"
#include "checks/LinkChecks.h"
#include "fiber/FiberBackend.h"
#include "frame/Access.h"
#include "frame/Progress.h"
#include "frame/Registers.h"
#include "model/Machine.h"
#include "model/Platform.h"
#include "model/fabric/Fabric.h"
#include "model/fabric/LinkTraining.h"

namespace link_test {
namespace {

using namespace sim;

constexpr u16 kSocketInfo = 0x4DC;
constexpr u32 kSeen = 1u << 0;        // marker of this flow: a pass has run
constexpr u32 kSpeedPath = 1u << 31;  // the next pass is the speed pass

struct Flow {
  u8 requested = 4;     // HostParm byte 0x037 as the board asks
  u8 stepping = 2;
  u8 lioh = 0;
  std::vector<u8> paths;  // boot path of every pass
  sillet::HostParm block{};
  bool finished = false;
};
Flow* flow = nullptr;

// Boot decoders: MMCFG at 0x80000000, every uncore bus decoded, IOL entry 0
// with 64 buses per IOH position (the legacy IOH first).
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
  u32 even = 0, odd = 0;
  for (int b = 0; b < 32; b += 2) even += (targets >> b) & 1, odd += (targets >> (b + 1)) & 1;
  for (int b = 0; b < 8; b += 2) even += (attributes >> b) & 1, odd += (attributes >> (b + 1)) & 1;
  attributes |= ((even & 1) << 8) | ((odd & 1) << 9) | (1u << 15);
  LocalCsrWrite32(0x40F0, 0x20);
  LocalCsrWrite32(0x40F4, targets);
  LocalCsrWrite32(0x40F8, attributes);
}

// One pass of the flow on the SBSP.
void Pass(Flow& f) {
  using namespace sillet;
  const u32 info = LocalCsrRead32(kSocketInfo);
  const u8 path = info == 0 ? QPI_PATH_FIRST : (info & kSpeedPath) ? QPI_PATH_SPEED : QPI_PATH_FULL;
  f.paths.push_back(path);

  HostParm& b = f.block;
  std::memset(&b, 0, sizeof b);
  b.LinkOption36 = 1;
  b.LinkSpeedOption = f.requested;
  b.LinkOption38 = 1;
  b.IohOptions[1] = 1;
  b.CpuModel = WSM_EX_MODEL;
  b.Stepping = f.stepping;
  b.BootPath = path;
  b.SbspId = u8(LocalCsrRead32(0x060) & 7);
  b.LiohSocId = f.lioh;
  b.EntryMmcfgBase = 0x80000000u;

  BootDecoders(f.lioh);
  static SocketData sd;
  std::memset(&sd, 0, sizeof sd);
  QpiExploreParams params{};
  params.sbspId = b.SbspId;
  params.bootPath = QPI_PATH_FULL;   // no readiness waits: the other sockets stay parked
  params.liohSocId = f.lioh;
  params.cpuModel = WSM_EX_MODEL;
  params.stepping = f.stepping;
  ExploreSystemOnHardware(sd, params);

  if (path != QPI_PATH_FULL) {
    // This flow keeps the boot decoders as its bus split.
    for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) b.IohResource[i].BusBase = IohBootBus(i, f.lioh);
    ConfigureLinksForReset(b, sd);
    const bool speed = b.ResetRequest & QPI_RESET_SPEED;
    LocalCsrWrite32(kSocketInfo, kSeen | (speed ? kSpeedPath : 0));
    if (speed) {
      IoWrite8(0xCF9, 0x0E);   // type 4 on a board whose full reset keeps power
    } else {
      IoWrite32(0x8B8, IoRead32(0x8B8) | (1u << 24));   // GPIO 56 high: a plain warm reset
      IoWrite8(0xCF9, 0x06);
    }
    return;
  }
  PruneDualLinks(sd);
  VerifyIohLinkPeers(b, sd);
  CheckLinkHealth(b, sd);
  f.finished = true;
}

struct Result {
  std::unique_ptr<Machine> machine;
  Flow f;
  FabricTruth truth;
  std::string serial;
  std::vector<u32> progress;
  std::vector<std::string> problems;
};

Platform Load(const std::string& name, const std::function<void(Platform&)>& edit) {
  Platform p = load_platform(std::string(SIM_PLATFORMS) + "/" + name + ".json");
  p.full_reset_power_cycle = false;
  if (edit) edit(p);
  return p;
}

Result Boot(const std::string& name, int sbsp, u8 requested, const std::function<void(Platform&)>& edit = {},
           u8 stepping = 2) {
  Result r;
  r.machine = std::make_unique<Machine>(Load(name, edit));
  Machine& m = *r.machine;
  r.f.requested = requested;
  r.f.stepping = stepping;
  r.f.lioh = u8(m.platform().fabric->legacy_ioh);
  flow = &r.f;
  FiberBackend backend(m);
  backend.run([](int) { Pass(*flow); }, {m.cpu_of_socket(sbsp)});
  flow = nullptr;
  r.serial = m.serial_output();
  for (const PortEvent& e : m.port_log())
    if (e.port == sillet::ProgressPort) r.progress.push_back(e.value);
  Fabric& fabric = *m.find_device<Fabric>();
  // Presence as the links trained in the end (a link that never trains is down).
  r.truth = fabric_truth(fabric.desc(), sbsp);
  if (!r.f.finished) return r;
  const LinkTraining& training = *m.find_device<LinkTraining>();
  for (auto* list : {&r.problems}) {
    auto add = [&](const std::vector<std::string>& v) { list->insert(list->end(), v.begin(), v.end()); };
    add(check_link_speed(training, r.truth, requested, r.f.block));
    add(check_link_registers(m, fabric, training, r.truth));
    add(check_link_warnings(training, r.truth, requested, r.f.block));
  }
  for (const RoutingFault& x : fabric.faults()) r.problems.push_back("routing fault: " + x.what);
  return r;
}

std::vector<int> WarningCodes(const sillet::HostParm& b) {
  std::vector<int> codes;
  for (u32 w : b.Warnings)
    if (w) codes.push_back(int((w >> 8) & 0xFF));
  return codes;
}

int Count(const std::vector<int>& v, int x) { return int(std::count(v.begin(), v.end(), x)); }

LinkDesc& LinkOf(Platform& p, const std::string& end) {
  for (LinkDesc& l : p.fabric->links)
    if (l.end[0].text() == end || l.end[1].text() == end) return l;
  throw std::runtime_error("no link at " + end);
}

// --------------------------------------------------------------- speed

TEST(LinkSteps, FastestSpeedTakesASpeedResetAndEveryLinkIsProgrammedForIt) {
  const Result r = Boot("fabric-2s-crossed", 1, 4);
  ASSERT_TRUE(r.f.finished) << r.serial;
  EXPECT_EQ(r.f.paths, (std::vector<u8>{8, 4, 2}));
  EXPECT_EQ(r.f.block.LinkSpeedOption, 2);
  EXPECT_EQ(r.machine->find_device<LinkTraining>()->speed_code(), 2);
  EXPECT_TRUE(r.problems.empty()) << join_lines(r.problems);
  EXPECT_EQ(Count(WarningCodes(r.f.block), 2), 0);
}

TEST(LinkSteps, SpeedAlreadyInEffectNeedsNoSpeedReset) {
  const Result r = Boot("fabric-2s-crossed", 1, 0);
  ASSERT_TRUE(r.f.finished) << r.serial;
  EXPECT_EQ(r.f.paths, (std::vector<u8>{8, 2}));
  EXPECT_EQ(r.f.block.LinkSpeedOption, 0);
  EXPECT_TRUE(r.problems.empty()) << join_lines(r.problems);
}

TEST(LinkSteps, RequestAboveWhatOneProcessorSupports) {
  struct Case {
    u8 requested;
    int warnings2;
  };
  for (const Case c : {Case{4, 0}, Case{2, 1}}) {
    const Result r = Boot("fabric-2s-crossed", 1, c.requested, [](Platform& p) { p.fabric->speed.max_ratio[0] = 22; });
    ASSERT_TRUE(r.f.finished) << r.serial;
    EXPECT_EQ(r.f.block.LinkSpeedOption, 1) << "requested " << int(c.requested);
    EXPECT_EQ(Count(WarningCodes(r.f.block), 2), c.warnings2) << "requested " << int(c.requested);
    EXPECT_TRUE(r.problems.empty()) << join_lines(r.problems);
  }
}

// ------------------------------------------------------------- faults

TEST(LinkSteps, FatalStopsOfTheSpeedPasses) {
  struct Case {
    const char* name;
    std::function<void(Platform&)> edit;
    const char* where;
    u32 progress;
  };
  const Case cases[] = {
      {"max_ratio_20", [](Platform& p) { p.fabric->speed.max_ratio[0] = 20; }, "QpiLinks: 2057",
       sillet::ProgressCode('Q', 'E', '5', '1')},
      {"strap_not_latched", [](Platform& p) { p.fabric->speed.strap_not_latched = true; }, "QpiLinks: 263",
       sillet::ProgressCode('Q', 'E', '5', '4')},
      {"clock_ratio_11", [](Platform& p) { p.fabric->speed.clock_ratio[1] = 11; }, "QpiLinks: 1596",
       sillet::ProgressCode('Q', 'E', '5', '2')},
      {"clock_ratio_21", [](Platform& p) { p.fabric->speed.clock_ratio[0] = 21; }, "QpiLinks: 1596",
       sillet::ProgressCode('Q', 'E', '5', '2')},
  };
  for (const Case& c : cases) {
    const Result r = Boot("fabric-2s-crossed", 1, 4, [&](Platform& p) {
      c.edit(p);
      for (ProcessorDesc& s : p.sockets) s.uncore[0x4D8] = 1u << 24;   // the stop's detail line on the UART
    });
    EXPECT_FALSE(r.f.finished) << c.name;
    EXPECT_NE(r.serial.find(c.where), std::string::npos) << c.name << ": " << r.serial;
    EXPECT_NE(std::find(r.progress.begin(), r.progress.end(), c.progress), r.progress.end()) << c.name;
  }
}

TEST(LinkSteps, MissingAndDegradedLinksAreLogged) {
  // The link H0.1-C1.3 down, one CPU link with degraded lanes at one end.
  const Result r = Boot("fabric-2s-crossed", 1, 4, [](Platform& p) {
    LinkOf(p, "H0.1").up[0] = LinkOf(p, "H0.1").up[1] = false;
    LinkOf(p, "C0.0").training.lanes[0] = 0xFFFF0;   // end a: C0.0
  });
  ASSERT_TRUE(r.f.finished) << r.serial;
  EXPECT_TRUE(r.problems.empty()) << join_lines(r.problems);
  const std::vector<int> codes = WarningCodes(r.f.block);
  EXPECT_EQ(Count(codes, 4), 1);
  EXPECT_EQ(Count(codes, 3), 6);   // down: C1.3 and H0.1; unused: C0.2, C0.3, C1.0, C1.1
}

TEST(LinkSteps, EveryLaneDegradedOverflowsTheLog) {
  const Result r = Boot("fabric-4s-mesh", 0, 4, [](Platform& p) {
    for (LinkDesc& l : p.fabric->links) l.training.lanes[0] = l.training.lanes[1] = 0;
  });
  ASSERT_TRUE(r.f.finished) << r.serial;
  EXPECT_EQ(r.f.block.WarningOverflow, 0xFF);
  EXPECT_EQ(WarningCodes(r.f.block).size(), 15u);
  EXPECT_TRUE(r.problems.empty()) << join_lines(r.problems);
}

TEST(LinkSteps, TrainingWordsThatStayDifferentAreReported) {
  struct Case {
    int mismatch;   // retrains that cure it; -1 never
    int warnings4;
  };
  for (const Case c : {Case{2, 0}, Case{3, 0}, Case{4, 1}, Case{-1, 1}}) {
    const Result r = Boot("fabric-2s-crossed", 1, 4, [&](Platform& p) { LinkOf(p, "H0.0").training.mismatch_retrains = c.mismatch; });
    ASSERT_TRUE(r.f.finished) << r.serial;
    EXPECT_EQ(Count(WarningCodes(r.f.block), 4), c.warnings4) << "cured after " << c.mismatch;
    EXPECT_TRUE(r.problems.empty()) << join_lines(r.problems);
  }
}

TEST(LinkSteps, FlakyLinkComesUpWithinTheRetryBudget) {
  // Model 15 stepping 1 retries a link that is ready but not up.
  const Result r = Boot("fabric-2s-crossed", 1, 4, [](Platform& p) { LinkOf(p, "C0.0").training.flaky_retrains = 3; }, 1);
  ASSERT_TRUE(r.f.finished) << r.serial;
  EXPECT_TRUE(r.problems.empty()) << join_lines(r.problems);
  EXPECT_EQ(r.truth.cpus, 0x3);
  // Later steppings do not retry: the link stays down and both ends are logged.
  const Result late = Boot("fabric-2s-crossed", 1, 4, [](Platform& p) { LinkOf(p, "C0.0").training.flaky_retrains = 3; });
  ASSERT_TRUE(late.f.finished) << late.serial;
  EXPECT_TRUE(late.problems.empty()) << join_lines(late.problems);
}

}  // namespace
}  // namespace link_test
