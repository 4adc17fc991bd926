// Memory controller defects end to end on the default four-socket server,
// two boots: the first stage of a branch (riser power fault, a buffer of an
// unknown identity, buffers of different identities on the two SMI
// channels) and the refresh start (a parity error reported by a buffer, a
// DDR port whose auto-refresh does not stay on, and branches where these
// leave no DDR channel, so no rank is left to share the refresh period).
// Expected outcomes come from the injected defects; the discovery list is
// read by its raw offsets.
//
// Row format: struct Row in StageBoot.h.
#include <sstream>

#include "BranchOutcome.h"
#include "StageBoot.h"
#include "checks/DiscoveryList.h"

namespace stage_test {
namespace {

using L = DiscoveryListBytes;


struct McRow {
  Row row;
  // Branch status of every branch, socket by socket ("0 4013 4017 0 ..."
  // for S0B0 S0B1 S1B0 ...); a failing branch has its failure bit set
  // (socket uncore 0x8C4 bit 16 + branch), the others not.
  const char* statuses;
  std::vector<ChannelLoss> lost;
};

// Socket s, uncore register 0x8C4 (branch failure bits 16/17, riser fault
// bits 18/19) at power-on.
std::string RiserFault(int socket, int bit) {
  std::ostringstream os;
  os << R"({"op": "add", "path": "/sockets/)" << socket << R"(/uncore/0x8C4", "value": ")" << "0x" << std::hex
     << (1u << bit) << R"("})";
  return os.str();
}

// Every DIMM's command-clock window spans the whole clock: these rows judge
// the controller's stages, not where training places the command clock.
#define WIDE_SLOT(key) R"(")" key R"(": {"cmd_start": 0, "cmd_width": 128})"
#define WIDE_CLOCK                                                                                  \
  R"("all": {"eyes": {)" WIDE_SLOT("ddr0.slot0") "," WIDE_SLOT("ddr0.slot1") "," WIDE_SLOT("ddr1.slot0") \
      "," WIDE_SLOT("ddr1.slot1") "}}"

const std::string kChipsetPatch = "[" + RiserFault(1, 18) + ", " + RiserFault(3, 19) + R"(,
  {"op": "add", "path": "/memory/buffers", "value": {)" WIDE_CLOCK R"(,
     "socket0.branch1.smi0": {"identification": "0x08818087"},
     "socket2.branch0.smi1": {"identification": "0x08818087"}}}])";

#define BUFFERS(text) R"({"memory": {"buffers": )" text "}}"

const McRow kMcRows[] = {
    // Riser power fault on socket 1 branch 0 and socket 3 branch 1: 0x4017
    // from the first stage. Socket 0 branch 1's first buffer answers with an
    // unknown identification word (0x4013); socket 2 branch 0's second
    // buffer differs from its first (0x400B). Every other branch boots.
    {{"McChipsetFaults", "default", kChipsetPatch.c_str(), "8:06 2", "ok", "*"},
     "0 4013 4017 0 400B 0 0 4017",
     {}},
    // Parity errors: socket 0 branch 0's first buffer on DDR channel 0 (low
    // nibble), socket 1 branch 0's second buffer on DDR channel 1 (high
    // nibble): that DDR channel goes (type 4), the branch goes on. Socket 3
    // branch 1 reports both: nothing is left (0x401A). Auto-refresh lost on
    // socket 2 branch 1's DDR port 1: warning 7 and type 5, the branch goes
    // on; on both ports of socket 3 branch 0: nothing is left (0x4002).
    {{"McRefreshFaults", "default",
      BUFFERS("{" WIDE_CLOCK R"(, "socket0.branch0.smi0": {"parity_status": "0xFE"},
                  "socket1.branch0.smi1": {"parity_status": "0xEF"},
                  "socket3.branch1.smi0": {"parity_status": "0xEE"},
                  "socket2.branch1.smi0": {"faults": {"auto_refresh_lost": [1]}},
                  "socket3.branch0.smi1": {"faults": {"auto_refresh_lost": true}}})"),
      "8:06 2", "ok", "*"},
     "0 0 0 0 0 0 4002 401A",
     {{0, 0, 0, 4, false},
      {1, 0, 1, 4, false},
      {3, 1, 0, 4, false},
      {3, 1, 1, 4, false},
      {2, 1, 1, 5, true},
      {3, 0, 0, 5, true},
      {3, 0, 1, 5, true}}},
};

// The branch statuses, failure bits, failed rows and warnings the row
// expects, from the discovery list and the failure register.
std::vector<std::string> CheckBranches(const StageRun& run, const McRow& mc) {
  std::vector<std::string> problems = CheckBranchOutcome(run, mc.statuses, mc.lost);
  const L list = L::read(*run.machine);
  for (const ChannelLoss& c : mc.lost) {
    const int h = list.hub_of_socket(c.socket);
    if (h < 0) continue;
    const u32 br = list.branch(h, c.branch);
    bool warned = false;
    const u32 count = std::min<u32>(list.dword(br + L::kWarningLog), L::kWarningMax);
    for (u32 k = 0; k < count; ++k) {
      const u32 w = list.dword(br + L::kWarningLog + 4 + 4 * k);
      if ((w & 0xFFFF) == 7 && ((w >> 16 >> 3) & 7) == u32(c.ddr * 4 + 3)) warned = true;
    }
    if (warned != c.warning7)
      problems.push_back("S" + std::to_string(c.socket) + ".Br" + std::to_string(c.branch) + ".Ddr" +
                         std::to_string(c.ddr) +
                         (c.warning7 ? ": no warning 7 for the channel" : ": unexpected warning 7"));
  }
  return problems;
}

class McScenario : public ::testing::TestWithParam<McRow> {};

TEST_P(McScenario, BootsAsTheRowSays) {
  const McRow& mc = GetParam();
  const Row& row = mc.row;
  if (row.disabled) GTEST_SKIP() << row.disabled;
  const StageRun run = BootRow(row, Backend::Fiber);
  // The truth checks of discovery and of the memory map (CheckRow) judge
  // DIMMs by what discovery leaves; the channels these defects take away
  // later are judged here.
  ASSERT_EQ(run.outcome, RunOutcome::Finished) << row.name;
  const std::vector<std::string> problems = CheckBranches(run, mc);
  EXPECT_TRUE(problems.empty()) << row.name << ":\n" << Lines(problems);
}

INSTANTIATE_TEST_SUITE_P(Rows, McScenario, ::testing::ValuesIn(kMcRows),
                         [](const ::testing::TestParamInfo<McRow>& info) { return std::string(info.param.row.name); });

}  // namespace
}  // namespace stage_test
