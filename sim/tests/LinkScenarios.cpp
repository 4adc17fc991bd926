// End-to-end SMI link defects on the default four-socket server (host
// fibers): lanes that fail over, links that cannot train and the power-good
// retry, in-band corruption and transients, the logic-analyser interposer,
// and a link request doorbell that never clears. Expected outcomes come
// from the description (the injected defects) and what the model saw; the
// firmware's output is read by the raw offsets of the discovery list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Checks.h"
#include "checks/DiscoveryList.h"
#include "checks/SmiLinkChecks.h"
#include "fiber/FiberBackend.h"
#include "model/devices/Cmos.h"
#include "model/memory/MemorySystem.h"
#include "model/Platform.h"
#include "runner/Routines.h"

namespace sim {
namespace {

using L = DiscoveryListBytes;
constexpr u16 kLaneFailover = 11;
constexpr u8 kRetrainCounter = 0x76;

// The default server with `links` and `buffers` as its memory.links and
// memory.buffers sections.
Platform DefaultWith(const std::string& links, const std::string& buffers = "") {
  std::ifstream in(default_platform_path());
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json root = nlohmann::json::parse(text.str());
  if (!links.empty()) root["memory"]["links"] = nlohmann::json::parse(links);
  if (!buffers.empty()) root["memory"]["buffers"] = nlohmann::json::parse(buffers);
  return parse_platform(root.dump(), "link-scenarios.json");
}

struct Boot {
  std::unique_ptr<Machine> machine;
  const MemorySystem* memory = nullptr;
};

Boot RunBoot(Platform p) {
  Boot b;
  b.machine = std::make_unique<Machine>(std::move(p));
  FiberBackend backend(*b.machine);
  backend.run(start_routine("boot", *b.machine).routine);
  b.memory = b.machine->find_device<MemorySystem>();
  return b;
}

// Code-11 warnings of a branch record as (a, b, c) from the location word:
// bits 3:0 lane, bit 4 and 5 the lane group, bits 7:6 the SMI channel.
struct Failover {
  int a, b, c;
  bool operator==(const Failover&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Failover& f) {
  return o << "(a " << f.a << ", b " << f.b << ", c " << f.c << ")";
}

std::vector<Failover> LaneWarnings(const L& list, u32 record, int socket, int branch) {
  std::vector<Failover> out;
  const u32 count = list.dword(record + L::kWarningLog);
  for (u32 i = 0; i < count && i < L::kWarningMax; ++i) {
    const u32 entry = list.dword(record + L::kWarningLog + 4 + 4 * i);
    if ((entry & 0xFFFF) != kLaneFailover) continue;
    const u32 where = entry >> 16;
    EXPECT_EQ(int(where >> 9), socket);
    EXPECT_EQ(int((where >> 8) & 1), branch);
    out.push_back({int((where >> 6) & 3), int(((where >> 4) & 1) | ((where >> 5) & 1) << 1), int(where & 0xF)});
  }
  return out;
}

struct BranchExpect {
  u32 status;
  std::vector<Failover> failovers;
};
using Expected = std::map<std::pair<int, int>, BranchExpect>;  // (socket, branch); others: status 0, none

void CheckBranches(const Boot& b, const Expected& expected) {
  const L list = L::read(*b.machine);
  ASSERT_EQ(list.num_hubs(), 4);
  for (int s = 0; s < 4; ++s)
    for (int br = 0; br < 2; ++br) {
      SCOPED_TRACE("S" + std::to_string(s) + ".Br" + std::to_string(br));
      const auto it = expected.find({s, br});
      const BranchExpect e = it == expected.end() ? BranchExpect{0, {}} : it->second;
      const u32 record = list.branch(list.hub_of_socket(s), br);
      EXPECT_EQ(list.dword(record + L::kStatus), e.status);
      EXPECT_EQ(LaneWarnings(list, record, s, br), e.failovers);
    }
}

// The lane truth check over a boot that reached the output copy. `known`
// are findings it cannot tell from the lanes alone (a link whose lanes allow
// training but whose in-band path is corrupted fails the health test). The
// failover registers are compared here through the link itself: the check
// reads R(2,0x7C)/R(2,0x80) from the register store, which the link's read
// hook bypasses, so its findings on them are left out.
void CheckLinkTruth(const Boot& b, const std::vector<std::string>& known = {}) {
  const L list = L::read(*b.machine);
  std::string not_applicable;
  std::vector<std::string> found = check_smi_links(*b.machine, &list, true, &not_applicable);
  EXPECT_EQ(not_applicable, "");
  std::erase_if(found, [](const std::string& f) { return f.find(": R(2,0x") != std::string::npos; });
  const int cycles = power_good_cycles(*b.machine);
  for (int s = 0; s < 4; ++s)
    for (int br = 0; br < 2; ++br) {
      const u32 record = list.branch(list.hub_of_socket(s), br);
      if (list.dword(record + L::kStatus) != 0) continue;
      const bool has_link = b.memory->buffer(s, br, 0) || b.memory->buffer(s, br, 1);
      const LinkExpect e = expected_link(b.memory->desc().links.at(s, br), has_link, cycles);
      for (int c = 0; c < 2 && has_link; ++c)
        EXPECT_EQ(b.memory->links().failover(s, br, c), e.failover[c])
            << "S" << s << ".Br" << br << ".Ch" << c << ": " << failover_text(b.memory->links().failover(s, br, c))
            << ", the dead lanes give " << failover_text(e.failover[c]);
    }
  for (const std::string& k : known) {
    const auto it = std::find(found.begin(), found.end(), k);
    EXPECT_NE(it, found.end()) << "expected finding: " << k;
    if (it != found.end()) found.erase(it);
  }
  std::string text;
  for (const std::string& f : found) text += f + "\n";
  EXPECT_TRUE(found.empty()) << text;
}

int PowerCycles(const Machine& m) {
  int n = 0;
  for (const ResetRecord& r : m.resets()) n += r.value == 0x0E;
  return n;
}

// The in-band transactions of one branch, as "w+" / "w-" / "r+" / "r-".
std::string InbandTrail(const MemorySystem& memory, int socket, int branch, size_t n) {
  std::string out;
  for (const InbandRecord& r : memory.links().inband_log()) {
    if (r.socket != socket || r.branch != branch) continue;
    if (out.size() / 3 >= n) break;
    out += std::string(r.write ? "w" : "r") + (r.ok ? "+" : "-") + " ";
  }
  return out;
}

// Lanes that fail over are warnings on a link that stays in use; an
// interposer beside DIMMs stops its branch; in-band transients are retried
// (four counted attempts, each restarted once at once on this processor
// type), and a write given up is not examined by the health test.
TEST(LinkScenarios, FailoversInterposerAndTransientsWithoutReset) {
  const Boot b = RunBoot(DefaultWith(
      R"({"socket0.branch1": {"smi1": {"dead_nb_lanes": [9]}},
          "socket1.branch0": {"smi0": {"dead_clock_lanes": 1}},
          "socket1.branch1": {"smi1": {"dead_sb_lanes": ["0xA"]}, "smi0": {"dead_nb_lanes": [0]}},
          "socket3.branch0": {"inband_transient": 3},
          "socket3.branch1": {"inband_transient": 8}})",
      R"({"socket2.branch0.smi1": {"lai_status": "0x40"}})"));
  ASSERT_EQ(b.machine->outcome(), RunOutcome::Finished);
  CheckBranches(b, {{{0, 1}, {0, {{1, 1, 9}}}},
                    {{1, 0}, {0, {{0, 2, 0xF}}}},
                    {{1, 1}, {0, {{0, 1, 0}, {1, 0, 10}}}},
                    {{2, 0}, {0x4014, {}}}});
  EXPECT_EQ(PowerCycles(*b.machine), 0);
  EXPECT_EQ(b.machine->find_device<Cmos>()->extended(kRetrainCounter), 0);
  // Three failures: the first write's second attempt gets through.
  EXPECT_EQ(InbandTrail(*b.memory, 3, 0, 4), "w- w- w- w+ ");
  // Eight failures: four attempts of two starts each, then the write is
  // given up and the read-back follows (it finds the reset value 0).
  EXPECT_EQ(InbandTrail(*b.memory, 3, 1, 10), "w- w- w- w- w- w- w- w- r+ w+ ");
  CheckLinkTruth(b);
  EXPECT_TRUE(NoViolations(*b.machine));
}

// A link with two dead lanes in one direction and a link whose in-band reads
// are corrupted fail (0x4001); each failure costs a power-good cycle until
// the counter reaches three, then the boot goes on without those branches
// and clears the counter.
TEST(LinkScenarios, DeadLanesAndCorruptionRunOutThePowerGoodRetry) {
  const Boot b = RunBoot(DefaultWith(
      R"({"socket0.branch0": {"smi0": {"dead_nb_lanes": [2, 9]}},
          "socket2.branch1": {"smi1": {"corrupt_inband_reads": {"one_in": 4, "seed": 7}}}})"));
  ASSERT_EQ(b.machine->outcome(), RunOutcome::Finished);
  CheckBranches(b, {{{0, 0}, {0x4001, {}}}, {{2, 1}, {0x4001, {}}}});
  EXPECT_EQ(PowerCycles(*b.machine), 3);
  EXPECT_EQ(b.machine->find_device<Cmos>()->extended(kRetrainCounter), 0);
  // A branch that ends with a link failure is not filled in: its record
  // carries the status and the warning log, no DIMM rows (the record is
  // filled for a good branch and for the DIMM and training statuses only).
  const L list = L::read(*b.machine);
  for (const auto& [s, br] : {std::pair{0, 0}, std::pair{2, 1}})
    EXPECT_EQ(int(list.byte(list.branch(list.hub_of_socket(s), br) + L::kNumOfDimms)), 0)
        << "S" << s << ".Br" << br;
  CheckLinkTruth(b, {"S2.Br1: status 0x00004001 (link failure) although the lanes allow training"});
  EXPECT_TRUE(NoViolations(*b.machine));
}

// The same dead lanes heal after one power cycle: the retry gets through,
// with no failover left, and the counter is 0 at the end.
TEST(LinkScenarios, MarginalLinkTrainsAfterOnePowerCycle) {
  const Boot b = RunBoot(
      DefaultWith(R"({"socket0.branch0": {"smi0": {"dead_nb_lanes": [2, 9], "heal_after_power_cycles": 1}}})"));
  ASSERT_EQ(b.machine->outcome(), RunOutcome::Finished);
  CheckBranches(b, {});
  EXPECT_EQ(PowerCycles(*b.machine), 1);
  EXPECT_EQ(b.machine->find_device<Cmos>()->extended(kRetrainCounter), 0);
  CheckLinkTruth(b);
  EXPECT_TRUE(NoViolations(*b.machine));
}

// The link request has no time limit: a doorbell that never clears hangs
// the socket that rang it, and the hang names the doorbell.
TEST(LinkScenarios, StuckDoorbellHangsNamingIt) {
  const Boot b = RunBoot(DefaultWith(R"({"doorbell_stuck": [1]})"));
  ASSERT_EQ(b.machine->outcome(), RunOutcome::Hang);
  bool named = false;
  std::string polled;
  for (const CpuStatus& c : b.machine->cpu_status())
    for (const PollTarget& t : c.polled) {
      polled += "cpu" + std::to_string(c.cpu) + " 0x" + ([&] {
        std::ostringstream o;
        o << std::hex << t.address;
        return o.str();
      })() + " ";
      // U(1, 0, 0xA0) of socket 1: the local uncore window, or MMCFG bus 254.
      if (c.socket == 1 && (t.address == 0xFEB208A0 || (t.address & 0xFFFFF) == 0x080A0)) named = true;
    }
  EXPECT_TRUE(named) << polled;
}

}  // namespace
}  // namespace sim
