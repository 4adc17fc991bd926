// The two ways of running the sockets' memory initialisation (the boot
// processor runs every socket itself, or every socket runs its own and the
// boot processor collects the records) must leave the same memory behind:
// the same node memory map at 0x100000 (apart from the mode byte of its
// setup copy), the same discovery list (apart from its mode byte) and the
// same registers in every processor and I/O hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "StageBoot.h"
#include "checks/DiscoveryList.h"
#include "checks/SystemMemoryMap.h"
#include "model/devices/Uncore.h"
#include "model/memory/DramDecoder.h"
#include "mrc/Mrc.h"

namespace stage_test {
namespace {

constexpr u32 kSetupCopy = 0x24EB, kSetupInitMode = 0x19;

void InitBySbsp(sillet::MemSetup& setup) { setup.FbdInitMode = 1; }

struct MemoryState {
  std::vector<u8> map;
  std::vector<u32> registers;
};

void Append(std::vector<u32>& out, const auto& values) { out.insert(out.end(), values.begin(), values.end()); }

MemoryState Capture(const StageRun& run) {
  MemoryState s;
  s.map = SystemMemoryBytes::read(*run.machine).bytes();
  s.map.at(kSetupCopy + kSetupInitMode) = 0;
  const DramDecoder* d = run.machine->find_device<DramDecoder>();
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

TEST(InitModes, BothModesLeaveTheSameMemoryMap) {
  const Row row{"P5", "p5-eight-nodes", "", "8:06 2", "ok", "*"};
  sillet::SetMemSetupSeam(&InitBySbsp);
  const StageRun bySbsp = BootRow(row);
  sillet::SetMemSetupSeam(nullptr);
  const StageRun perSocket = BootRow(row);
  ASSERT_EQ(bySbsp.outcome, RunOutcome::Finished);
  ASSERT_EQ(perSocket.outcome, RunOutcome::Finished);
  ASSERT_TRUE(bySbsp.record.mode1_returned && perSocket.record.mode1_returned);

  const MemoryState a = Capture(bySbsp), b = Capture(perSocket);
  ASSERT_FALSE(a.registers.empty());
  // The runs really differ in the mode, and the map is a real one.
  EXPECT_EQ(SystemMemoryBytes::read(*bySbsp.machine).byte(kSetupCopy + kSetupInitMode), 1);
  EXPECT_EQ(SystemMemoryBytes::read(*perSocket.machine).byte(kSetupCopy + kSetupInitMode), 2);
  EXPECT_EQ(SystemMemoryBytes::read(*perSocket.machine).word(SystemMemoryBytes::kUsable), 64);
  for (size_t i = 0; i < a.map.size(); ++i)
    ASSERT_EQ(a.map[i], b.map[i]) << "node memory map byte 0x" << std::hex << i;
  ASSERT_EQ(a.registers, b.registers);
}

// Every socket's uncore registers, word by word, apart from the ones the
// two modes use differently on purpose (the command pipe between the boot
// processor and the others: data 0x4AC, command 0x4B4, done 0x4CC, start
// 0x4D4, and the progress word 0x4C4 the processors that run their own
// socket mark) and the uncore clock counter (0x2E0, 0x2E8, 0x2EC), which
// moves with time.
std::vector<std::string> UncoreDifferences(const StageRun& a, const StageRun& b) {
  constexpr u16 kPipe[] = {0x2E0, 0x2E8, 0x2EC, 0x4AC, 0x4B4, 0x4C4, 0x4CC, 0x4D4};
  std::vector<std::string> out;
  for (int socket = 0; socket < 4; ++socket) {
    const auto* ua = a.machine->uncore(socket);
    const auto* ub = b.machine->uncore(socket);
    if (!ua || !ub) continue;
    for (u32 offset = 0; offset + 4 <= ua->regs().size(); offset += 4) {
      if (std::find(std::begin(kPipe), std::end(kPipe), offset) != std::end(kPipe)) continue;
      const u32 va = ua->regs().peek(offset), vb = ub->regs().peek(offset);
      if (va == vb) continue;
      char line[96];
      std::snprintf(line, sizeof line, "socket %d uncore 0x%04X: 0x%08X | 0x%08X", socket, offset, va, vb);
      out.push_back(line);
    }
  }
  return out;
}

// The per-socket mode over twenty schedules (the seed varies every
// access's cost and breaks ties at random): each run leaves the discovery
// list (apart from its mode byte), the node map and the registers exactly
// as the boot processor alone does.
// The two modes fill the hub records in different orders (the boot
// processor alone runs the others first and its own socket last; per
// socket, its own run comes first and the others' records are collected
// after it), so the lists are compared header to header and hub record to
// the record of the same hub id. "" when they agree.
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

struct Reference {
  StageRun run;
  MemoryState state;
  std::vector<u8> list;  // mode byte cleared
};

Reference BootBySbsp(const Row& row) {
  sillet::SetMemSetupSeam(&InitBySbsp);
  Reference r{BootRow(row), {}, {}};
  sillet::SetMemSetupSeam(nullptr);
  r.state = Capture(r.run);
  r.list = DiscoveryListBytes::read(*r.run.machine).bytes();
  r.list.at(DiscoveryListBytes::kMode) = 0;
  return r;
}

// The per-socket mode over twenty schedules (the seed varies every
// access's cost and breaks ties at random, so the sockets' work
// interleaves differently each time): each run leaves the discovery list
// (apart from its mode byte and the order of its hub records), the node
// map and the registers exactly as the boot processor alone does. The schedule also
// decides which socket wins the election, and the list is ordered from
// the boot processor: the reference is the boot-processor run with the
// same boot processor (the same seed, which elects the same socket).
TEST(InitModes, TwentySchedulesOfThePerSocketModeMatchTheBootProcessorAlone) {
  std::map<int, Reference> references;  // by boot processor socket
  for (int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string patch = R"({"seed": )" + std::to_string(seed) + "}";
    const Row row{"P5", "p5-eight-nodes", patch.c_str(), "8:06 2", "ok", "*"};
    const StageRun perSocket = BootRow(row);
    ASSERT_EQ(perSocket.outcome, RunOutcome::Finished);
    auto at = references.find(perSocket.sbsp_socket);
    if (at == references.end()) at = references.emplace(perSocket.sbsp_socket, BootBySbsp(row)).first;
    const Reference& ref = at->second;
    ASSERT_EQ(ref.run.outcome, RunOutcome::Finished);
    ASSERT_EQ(ref.run.sbsp_socket, perSocket.sbsp_socket);

    std::vector<u8> list = DiscoveryListBytes::read(*perSocket.machine).bytes();
    EXPECT_EQ(list.at(DiscoveryListBytes::kMode), 2);
    list.at(DiscoveryListBytes::kMode) = 0;
    const std::string listDiff = HubListDifference(ref.list, list);
    ASSERT_TRUE(listDiff.empty()) << listDiff;
    const MemoryState state = Capture(perSocket);
    ASSERT_EQ(ref.state.map, state.map);
    ASSERT_EQ(ref.state.registers, state.registers);
    const std::vector<std::string> diff = UncoreDifferences(ref.run, perSocket);
    std::string all;
    for (size_t i = 0; i < diff.size() && i < 12; ++i) all += "  " + diff[i] + "\n";
    ASSERT_TRUE(diff.empty()) << diff.size() << " registers differ (boot processor | per socket):\n" << all;
  }
  // The schedules really differed in who won.
  EXPECT_GT(references.size(), 1u);
}

}  // namespace
}  // namespace stage_test
