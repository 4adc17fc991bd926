// DDR channel defects end to end on the default four-socket server: DRAM
// commands that lose their clock enable or never finish, a training state
// machine that never reports done, ranks without an eye for a training
// step, a DIMM mix without termination settings (its first training step
// fails), buffers of an unsupported or unequal stepping, and the waits
// without a limit (FIFO reset, scan engine) that hang naming what they
// poll. Expected outcomes come from the injected defects; the discovery
// list is read by its raw offsets.
//
// The truth checks of discovery (CheckRow) judge DIMMs by what discovery
// leaves; the DDR channels these defects take away later are judged here.
//
// Row format: struct Row in StageBoot.h.
#include <sstream>

#include "BranchOutcome.h"
#include "StageBoot.h"
#include "boot/HostFirmware.h"
#include "checks/DiscoveryList.h"
#include "model/memory/MemoryBuffer.h"
#include "model/memory/MemorySystem.h"

namespace stage_test {
namespace {

using L = DiscoveryListBytes;

// A warning the branch's log must hold: code and location (a = SMI
// channel, b, c as the code's logger packs them).
struct Warning {
  int socket, branch;
  u16 code;
  int a, b, c;
};

struct TrainRow {
  Row row;
  // Branch status of every branch, socket by socket ("0 4018 ..." for S0B0
  // S0B1 S1B0 ...); a failing branch has its failure bit set (socket
  // uncore 0x8C4 bit 16 + branch), the others not.
  const char* statuses;
  std::vector<ChannelLoss> lost;
  std::vector<Warning> warnings;
};

void PrintTo(const TrainRow& r, std::ostream* os) { *os << r.row.name; }

#define BUFFERS(text) R"({"memory": {"buffers": )" text "}}"

const TrainRow kTrainRows[] = {
    // S0B0: three DRAM commands in a row lose their clock enable, the
    // first command fails its three attempts (0x4018). S1B1: the command
    // unit stays busy, 0x4010 after 100,001 polls. S2B0: the state machine
    // of the first buffer never reports done; each DDR channel is given up
    // after 10 s (type 4) and with the second nothing is left (0x401A).
    // S3B0: the first buffer's DDR channel 0, slot 0 rank 0, has no eye
    // for Read DQ/DQS: warnings 13 and 2, the channel goes (the slot-0
    // DIMM takes slot 1 with it), the branch goes on with DDR channel 1.
    // S3B1: no eye for Receive Enable on any rank of the second buffer:
    // both DDR channels go, nothing is left (0x401A).
    // S0B1 and S2B1: a quad-rank DIMM in slot 1 behind a dual-rank one on
    // DDR channel 0 has no termination settings (warning 17 from
    // discovery, warning 1 and zero ODT words), so Read DQ/DQS fails on
    // the slot-0 rank 0 (warnings 13 and 2) and the channel goes; S0B1
    // goes on with DDR channel 1, S2B1 has nothing else (0x401A).
    {{"TrainCommandAndStepFaults", "default",
      R"({"memory": {
           "slots": {"socket0.branch1.row2": "16g-4rx4-1066-rdimm", "socket2.branch1.row2": "16g-4rx4-1066-rdimm",
                     "socket2.branch1.row1": "empty", "socket2.branch1.row3": "empty"},
           "buffers": {"socket0.branch0.smi0": {"faults": {"cke_glitch": 3}},
                  "socket1.branch1.smi1": {"faults": {"dcal_busy_stuck": true}},
                  "socket2.branch0.smi0": {"faults": {"fsm_never_done": true}},
                  "socket3.branch0.smi0": {"faults": {"no_eye": {"step": 1, "ddr": 0, "slot": 0, "rank": 0}}},
                  "socket3.branch1.smi1": {"faults": {"no_eye": {"step": 2}}}}}})",
      "8:06 2", "ok", "*"},
     "4018 0 0 4010 401A 401A 0 401A",
     {{0, 1, 0, 4}, {2, 0, 0, 4}, {2, 0, 1, 4}, {2, 1, 0, 4}, {3, 0, 0, 4}, {3, 1, 0, 4}, {3, 1, 1, 4}},
     {{0, 1, 17, 0, 0, 1}, {0, 1, 1, 0, 1, 7}, {0, 1, 1, 1, 1, 7}, {0, 1, 13, 0, 0, 0}, {0, 1, 2, 0, 0, 0},
      {2, 1, 1, 0, 1, 7}, {2, 1, 13, 0, 0, 0}, {2, 1, 2, 0, 0, 0},
      {3, 0, 13, 0, 0, 0}, {3, 0, 2, 0, 0, 0}, {3, 1, 13, 1, 0, 0}, {3, 1, 3, 1, 0, 0}}},
    // Every buffer is an MB1. S2B0: the second buffer's revision differs
    // from the first (0x400B). S3B1: both buffers are of a stepping below
    // 0x20 (0x400B). Every other branch boots.
    {{"TrainBufferStepping", "default",
      BUFFERS(R"({"all": {"type": "MB1"},
                  "socket2.branch0.smi1": {"revision": "0x21"},
                  "socket3.branch1": {"revision": "0x1F"}})"),
      "8:06 2", "ok", "*"},
     "0 0 0 0 400B 0 0 400B",
     {},
     {}},
};

// The branch statuses, failure bits, failed rows and warnings the row
// expects, from the discovery list and the failure register.
std::vector<std::string> CheckBranches(const StageRun& run, const TrainRow& train) {
  std::vector<std::string> problems = CheckBranchOutcome(run, train.statuses, train.lost);
  const L list = L::read(*run.machine);
  for (const Warning& w : train.warnings) {
    const int h = list.hub_of_socket(w.socket);
    if (h < 0) continue;
    const u32 br = list.branch(h, w.branch);
    const u32 count = std::min<u32>(list.dword(br + L::kWarningLog), L::kWarningMax);
    bool found = false;
    std::string seen;
    for (u32 k = 0; k < count; ++k) {
      const u32 e = list.dword(br + L::kWarningLog + 4 + 4 * k);
      const u32 at = e >> 16;
      seen += " " + std::to_string(e & 0xFFFF) + "@" + Hex(at & 0xFF);
      if ((e & 0xFFFF) == w.code && int(at >> 6 & 3) == w.a && int(at >> 3 & 7) == w.b && int(at & 7) == w.c)
        found = true;
    }
    if (!found)
      problems.push_back("S" + std::to_string(w.socket) + ".Br" + std::to_string(w.branch) + ": no warning " +
                         std::to_string(w.code) + " (a " + std::to_string(w.a) + ", b " + std::to_string(w.b) +
                         ", c " + std::to_string(w.c) + "); log:" + seen);
  }
  return problems;
}

class TrainScenario : public ::testing::TestWithParam<TrainRow> {};

TEST_P(TrainScenario, BootsAsTheRowSays) {
  const TrainRow& train = GetParam();
  const Row& row = train.row;
  if (row.disabled) GTEST_SKIP() << row.disabled;
  const StageRun run = BootRow(row, Backend::Fiber);
  ASSERT_EQ(run.outcome, RunOutcome::Finished) << row.name;
  EXPECT_EQ(run.record.mode0_returns, 1) << row.name;
  EXPECT_TRUE(run.record.mode1_returned) << row.name;
  EXPECT_EQ(boot::PassSequence(run.record, *run.machine), row.passes) << row.name;
  const std::vector<std::string> problems = CheckBranches(run, train);
  EXPECT_TRUE(problems.empty()) << row.name << ":\n" << Lines(problems);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrainScenario, ::testing::ValuesIn(kTrainRows),
                         [](const ::testing::TestParamInfo<TrainRow>& info) { return std::string(info.param.row.name); });

// The FIFO reset and the pad scan engines have no time limit: a buffer
// whose FIFO reset never ends (socket 1) or whose scan engines are wedged
// (socket 2) stops its socket there for good, and the buffer names the
// register that was polled. The run ends at its (short) time limit.
TEST(TrainHangs, StuckFifoResetAndWedgedScanEngineNameTheirRegister) {
  const Row row{"TrainHangs", "default",
                R"({"timing": {"time_limit_s": 1},
                    "memory": {"buffers": {"socket1.branch0.smi1": {"faults": {"fifo_reset_stuck": true}},
                                           "socket2.branch1.smi0": {"faults": {"scan_wedged": true}}}}})",
                "8:06 2", "ok", "*"};
  const StageRun run = BootRow(row, Backend::Fiber);
  EXPECT_NE(run.outcome, RunOutcome::Finished);
  const MemorySystem* memory = run.machine->find_device<MemorySystem>();
  ASSERT_NE(memory, nullptr);
  struct Case {
    int socket, branch, smi;
    const char* polled;  // the register the stuck poll must name
  };
  // The misc chain (over SMBus) is the first scan engine the firmware uses.
  const Case cases[] = {{1, 0, 1, "0x2000407C FIFO reset (bit 14 stuck)"},
                        {2, 1, 0, "0x400070B8 misc scan command (engine wedged)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.polled);
    const MemoryBuffer* buffer = memory->buffer(c.socket, c.branch, c.smi);
    ASSERT_NE(buffer, nullptr);
    std::string names;
    bool named = false;
    for (const auto& [name, count] : buffer->stuck_polls()) {
      names += name + " (" + std::to_string(count) + "); ";
      if (name.find(c.polled) != std::string::npos && count > 0) named = true;
    }
    EXPECT_TRUE(named) << names;
  }
  // No other buffer reports a stuck poll.
  for (int s = 0; s < 4; ++s)
    for (int b = 0; b < 2; ++b)
      for (int smi = 0; smi < 2; ++smi) {
        if ((s == 1 && b == 0 && smi == 1) || (s == 2 && b == 1 && smi == 0)) continue;
        const MemoryBuffer* buffer = memory->buffer(s, b, smi);
        if (buffer) EXPECT_TRUE(buffer->stuck_polls().empty()) << "S" << s << ".Br" << b << ".Ch" << smi;
      }
}

}  // namespace
}  // namespace stage_test
