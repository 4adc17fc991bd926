// The two ways of running the sockets' memory initialisation under stress
// scheduling: every access to a command pipe or platform semaphore register
// waits a random time drawn from the seed, so the sockets' pipe traffic
// interleaves in orders that plain time-ordered scheduling never produces.
// Each seed boots the two-socket board once per mode; both must finish,
// leave the same discovery list (apart from its mode byte), node map and
// decoder registers, and the pipe monitor must see no protocol breach.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "StageBoot.h"
#include "boot/HostFirmware.h"
#include "checks/DiscoveryList.h"
#include "checks/SystemMemoryMap.h"
#include "fiber/FiberBackend.h"
#include "model/devices/Uncore.h"
#include "model/memory/DramDecoder.h"
#include "mrc/Mrc.h"
#include "pipe/PipeMonitor.h"

namespace stage_test {
namespace {

constexpr u32 kSetupCopy = 0x24EB, kSetupInitMode = 0x19;
constexpr u16 kPipeCommand = 0x4B4, kPipeData = 0x4AC;

void InitBySbsp(sillet::MemSetup& setup) { setup.FbdInitMode = 1; }

struct StressBoot {
  std::unique_ptr<Machine> machine;
  boot::BootRecord record;
  RunOutcome outcome = RunOutcome::Running;
  std::vector<std::string> breaches;  // the pipe monitor's
  std::vector<int> commands[pipe::PipeMonitor::kSockets];
  int sbsp_socket = -1;
};

// A boot of the row's platform on the fibers with the pipe monitor on every
// socket's command and data registers.
StressBoot Boot(const Row& row, bool bySbsp) {
  StressBoot run;
  run.machine = std::make_unique<Machine>(LoadRowPlatform(row));
  Machine& m = *run.machine;
  boot::InstallDebugMaskProbe(m);
  pipe::PipeMonitor monitor;
  for (int s = 0; s < pipe::PipeMonitor::kSockets; ++s) {
    Uncore* u = m.uncore(s);
    if (!u) continue;
    for (u16 reg : {kPipeCommand, kPipeData})
      u->regs().on_write(reg, [&m, &monitor, s, reg](Access& a, u32, u32 merged) {
        monitor.OnWrite(a.cpu >= 0 ? m.socket_of(a.cpu) : -1, s, reg, merged);
        return merged;
      });
  }
  sillet::SetMemSetupSeam(bySbsp ? &InitBySbsp : nullptr);
  {
    FiberBackend b(m);
    run.outcome = b.run(boot::HostFirmwareEntry(run.record));
  }
  sillet::SetMemSetupSeam(nullptr);
  run.breaches = monitor.Violations();
  for (int s = 0; s < pipe::PipeMonitor::kSockets; ++s) run.commands[s] = monitor.Commands(s);
  if (!run.record.passes.empty()) run.sbsp_socket = m.socket_of(run.record.passes.back().sbsp_cpu);
  return run;
}

void Append(std::vector<u32>& out, const auto& values) { out.insert(out.end(), values.begin(), values.end()); }

// The node map (setup copy's mode byte cleared), the discovery list (mode
// byte cleared) and the memory decoders' registers.
struct MemoryState {
  std::vector<u8> map, list;
  std::vector<u32> registers;
};

MemoryState Capture(const Machine& m) {
  MemoryState s;
  s.map = SystemMemoryBytes::read(m).bytes();
  s.map.at(kSetupCopy + kSetupInitMode) = 0;
  s.list = DiscoveryListBytes::read(m).bytes();
  s.list.at(DiscoveryListBytes::kMode) = 0;
  const DramDecoder* d = m.find_device<DramDecoder>();
  if (!d) return s;
  const DecodeRegisters& r = d->registers();
  for (const SadRegisters& sad : r.sad) {
    s.registers.push_back(sad.dram_enabled);
    Append(s.registers, sad.limit);
    Append(s.registers, sad.targets);
    Append(s.registers, sad.control);
  }
  for (const BranchRegisters& b : r.branch) {
    Append(s.registers, b.negative_local_base);
    Append(s.registers, b.system_limit);
    Append(s.registers, b.map_memory);
    Append(s.registers, b.row_column);
    Append(s.registers, b.dimm_rank_bank);
    Append(s.registers, std::array<u32, 3>{b.mapping_mode, b.row_fields_low, b.row_fields_high});
  }
  for (int h = 0; h < 4; ++h)
    for (const auto& words : d->hub(h).words) Append(s.registers, words);
  return s;
}

// The hub records are compared by hub id (the two modes fill them in
// different orders); "" when the lists agree.
std::string HubListDifference(const std::vector<u8>& a, const std::vector<u8>& b) {
  using L = DiscoveryListBytes;
  for (u32 i = 0; i < L::kHubs; ++i)
    if (a.at(i) != b.at(i)) return "discovery list header byte " + std::to_string(i);
  const int hubs = a.at(L::kNumOfHubs);
  for (int h = 0; h < hubs && h < int(L::kMaxHubs); ++h) {
    const u32 at = L::kHubs + L::kHubSize * u32(h);
    int match = -1;
    for (int k = 0; k < hubs && k < int(L::kMaxHubs); ++k)
      if (b.at(L::kHubs + L::kHubSize * u32(k) + L::kHubId) == a.at(at + L::kHubId)) match = k;
    if (match < 0) return "hub id " + std::to_string(a.at(at + L::kHubId)) + " missing from the per-socket list";
    const u32 bt = L::kHubs + L::kHubSize * u32(match);
    for (u32 i = 0; i < L::kHubSize; ++i)
      if (a.at(at + i) != b.at(bt + i))
        return "hub id " + std::to_string(a.at(at + L::kHubId)) + " record byte " + std::to_string(i);
  }
  return "";
}

std::string Head(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size() && i < 8; ++i) out += "  " + lines[i] + "\n";
  return out;
}

// Twenty-five seeds. Seeds 9 and 12 to 15 hold the losing socket's start
// flag back past the moment the boot processor compares the flags (the
// loser must write it before its ready bit).
struct StressSeed {
  u64 seed;
  const char* disabled = nullptr;
};
const StressSeed kSeeds[] = {{1},  {2},  {3},  {4},  {5},  {6},  {7},  {8},  {9},  {10}, {11}, {12}, {13},
                             {14}, {15}, {16}, {17}, {18}, {19}, {20}, {21}, {22}, {23}, {24}, {25}};

// The boot processor alone, under stress too: one boot per socket that
// wins the election (the seed decides it), kept for the whole table.
struct Reference {
  StressBoot run;
  MemoryState state;
};
std::map<int, Reference>& References() {
  static std::map<int, Reference> references;
  return references;
}

std::string StressPatch(u64 seed) {
  return R"({"seed": )" + std::to_string(seed) + R"(, "timing": {"stress": true}})";
}

void ExpectCleanBoot(const StressBoot& run) {
  ASSERT_EQ(run.outcome, RunOutcome::Finished);
  const std::string serial = run.machine->serial_output();
  ASSERT_TRUE(run.record.mode1_returned)
      << run.record.passes.size() << " passes; serial port ends:\n"
      << serial.substr(serial.size() > 1500 ? serial.size() - 1500 : 0);
  EXPECT_TRUE(run.breaches.empty()) << run.breaches.size() << " pipe breaches:\n" << Head(run.breaches);
  EXPECT_GT(run.machine->stress_delays(), 0u);
}

class StressSchedules : public ::testing::TestWithParam<StressSeed> {};

TEST_P(StressSchedules, BothModesAgreeAndThePipeKeepsItsProtocol) {
  const StressSeed& p = GetParam();
  if (p.disabled) GTEST_SKIP() << p.disabled;
  const std::string patch = StressPatch(p.seed);
  const Row row{"Stress", "p4-two-sockets", patch.c_str(), "*", "ok", "*"};

  const StressBoot perSocket = Boot(row, false);
  {
    SCOPED_TRACE("per socket");
    ExpectCleanBoot(perSocket);
  }
  if (HasFatalFailure()) return;
  // The run really used the pipe: the other socket was sent its packages,
  // started and queried.
  const int other = 1 - perSocket.sbsp_socket;
  EXPECT_GT(perSocket.commands[other].size(), 100u);
  EXPECT_EQ(DiscoveryListBytes::read(*perSocket.machine).byte(DiscoveryListBytes::kMode), 2);

  auto at = References().find(perSocket.sbsp_socket);
  if (at == References().end()) {
    Reference ref{Boot(row, true), {}};
    SCOPED_TRACE("boot processor alone");
    ExpectCleanBoot(ref.run);
    if (HasFatalFailure()) return;
    ASSERT_EQ(ref.run.sbsp_socket, perSocket.sbsp_socket);
    EXPECT_EQ(DiscoveryListBytes::read(*ref.run.machine).byte(DiscoveryListBytes::kMode), 1);
    ref.state = Capture(*ref.run.machine);
    at = References().emplace(perSocket.sbsp_socket, std::move(ref)).first;
  }
  const MemoryState& a = at->second.state;
  const MemoryState b = Capture(*perSocket.machine);
  ASSERT_FALSE(a.registers.empty());
  const std::string listDiff = HubListDifference(a.list, b.list);
  EXPECT_TRUE(listDiff.empty()) << listDiff;
  for (size_t i = 0; i < a.map.size() && i < b.map.size(); ++i)
    if (a.map[i] != b.map[i]) {
      ADD_FAILURE() << "node memory map byte 0x" << std::hex << i << ": " << int(a.map[i]) << " | "
                    << int(b.map[i]);
      break;
    }
  EXPECT_EQ(a.registers, b.registers);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StressSchedules, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<StressSeed>& info) {
                           return "seed" + std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace stage_test
