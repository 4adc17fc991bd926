// The scenario table's platform rows that boot to the end, once on the host fibers
// and once on the emulator (the real image with the host firmware's flow
// around it): both runs must pass the row's checks and leave the same
// resets, passes, kept block, mode 1 result, parked sockets, checkpoints,
// serial output and screen.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../StageBoot.h"
#include "emu/RunBoot.h"

namespace stage_test {
namespace {

RunOutcome EmuBootRun(Machine& machine, boot::BootRecord& record) {
  return RunBootOn(machine, BootBackend::Emu, record, BootOptions{});
}

// The fixture's emulator hook, for every row this binary runs.
[[maybe_unused]] const bool kHookSet = [] {
  EmuBoot() = &EmuBootRun;
  return true;
}();

// Every platform of sim/platforms as it stands (no patch) that boots to the
// end, and the map rows that only change its setup: the fault rows differ
// from these only in what the model injects, which both back-ends see
// through the same model, and each costs a full boot on the emulator.
bool PlatformAsDescribed(const Row& r) {
  return r.patch[0] == 0 || std::strncmp(r.patch, R"({"setup")", 8) == 0;
}

std::vector<Row> RowsThatBootToTheEnd() {
  std::vector<Row> out;
  for (const Row& r : ScenarioRows())
    if (!r.disabled && std::strcmp(r.outcome, "ok") == 0 && PlatformAsDescribed(r)) out.push_back(r);
  return out;
}

class StageBothBackends : public ::testing::TestWithParam<Row> {};

TEST_P(StageBothBackends, BootTheSameOnFibersAndEmulator) {
  const Row& row = GetParam();
  const StageRun fiber = BootRow(row, Backend::Fiber);
  const StageRun emu = BootRow(row, Backend::Emu);
  const std::vector<std::string> problems = CheckRow(emu);
  EXPECT_TRUE(problems.empty()) << row.name << " on the emulator:\n" << Lines(problems);
  const auto diff = CompareBoots({*fiber.machine, fiber.record, fiber.outcome}, {*emu.machine, emu.record, emu.outcome});
  EXPECT_TRUE(diff.empty()) << row.name << ", fiber | emu:\n" << Lines(diff);
}

INSTANTIATE_TEST_SUITE_P(Rows, StageBothBackends, ::testing::ValuesIn(RowsThatBootToTheEnd()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stage_test
