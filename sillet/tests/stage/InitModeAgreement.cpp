// The two ways of running the sockets' memory initialisation (the boot
// processor runs every socket itself, or every socket runs its own and the
// boot processor collects the records) must leave the same memory behind:
// the same node memory map at 0x100000 (apart from the mode byte of its
// setup copy) and the same decoder registers in every processor and I/O hub.
#include <gtest/gtest.h>

#include "StageBoot.h"
#include "checks/SystemMemoryMap.h"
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

}  // namespace
}  // namespace stage_test
