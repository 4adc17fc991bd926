// Closed-loop thermal throttling end to end on the two-socket platform:
// the DIMM sensors, the controller's throttle registers and the refresh
// the buffers run, judged against the description and the model (the
// sensors' registers and writes, the SMBus log, the controller and buffer
// registers). The sensor check (T9) and the refresh check without
// closed-loop throttling (T8) also run after every successful row of the
// scenario table (registered below).
//
// The platform settings the firmware estimates from (inlet temperature,
// preheat, critical margin) and the closed-loop option come from the
// setup area; a row that changes them sets them through the setup seam.
#include <gtest/gtest.h>

#include <algorithm>

#include "BranchOutcome.h"
#include "StageBoot.h"
#include "checks/ChannelChecks.h"
#include "checks/DiscoveryList.h"
#include "checks/ThermalChecks.h"
#include "model/memory/MemorySystem.h"
#include "mrc/Mrc.h"

namespace stage_test {
namespace {

using L = DiscoveryListBytes;

// The two checks, as truth checks of every successful row.
std::vector<std::string> SensorAndRefreshChecks(const StageRun& run) {
  std::vector<std::string> problems;
  if (!run.record.mode1_returned || !run.machine->find_device<MemorySystem>()) return problems;
  const L list = L::read(*run.machine);
  for (const std::string& p : check_thermal_sensors(*run.machine, list)) problems.push_back("T9: " + p);
  for (const std::string& p : check_refresh_without_cltt(*run.machine, list)) problems.push_back("T8: " + p);
  return problems;
}
RegisterCheck reg("thermal", &SensorAndRefreshChecks);

// Setup seams: the option word's bit 1 (closed-loop throttling) and the
// thermal bytes 0x60 (critical margin), 0x62 (preheat).
void ClosedLoopOff(sillet::MemSetup& setup) { setup.Options &= ~(1u << 1); }
void HotAirHugeMargin(sillet::MemSetup& setup) {
  setup.Thermal[1] = 255;  // critical margin: 127.5 degrees
  setup.Thermal[3] = 120;  // preheat: 60 degrees (x 1.18 at 1500 m)
}

enum class Expect {
  SensorsEverywhere,        // every branch: sensors programmed, throttle mode "sensors polled"
  NoSensorsOnS1Br0,         // S1.Br0 has a DIMM pair without sensors: none written there
  HotEverywhere,            // every DIMM over its limits: warning 9, the floor bandwidth
  ClosedLoopOff,            // no throttling set up anywhere; double refresh
};

struct ThermalRow {
  Row row;
  sillet::MemSetupSeam seam;
  Expect expect;
};

constexpr const char* kNoSensorPatch =
    R"({"memory": {"slots": {"socket1.branch0.row0": {"spd": {"32": "0x00"}}}}})";
// The real air matches what the hot row tells the firmware: 25 + 70 degrees.
constexpr const char* kHotPatch = R"({"memory": {"thermal": {"inlet_c": 25, "preheat_c": 70}}})";

const ThermalRow kThermalRows[] = {
    {{"Thermal_P4_Default", "p4-two-sockets", "", "8:06 2", "ok", "*"}, nullptr, Expect::SensorsEverywhere},
    {{"Thermal_P4_DimmWithoutSensor", "p4-two-sockets", kNoSensorPatch, "8:06 2", "ok", "*"}, nullptr,
     Expect::NoSensorsOnS1Br0},
    {{"Thermal_P4_HotAirHugeMargin", "p4-two-sockets", kHotPatch, "8:06 2", "ok", "*"}, &HotAirHugeMargin,
     Expect::HotEverywhere},
    {{"Thermal_P4_ClosedLoopOff", "p4-two-sockets", "", "8:06 2", "ok", "*"}, &ClosedLoopOff,
     Expect::ClosedLoopOff},
};

// Warning 9 entries of a branch's kept log (b byte = DDR channel x 4 + slot).
int ThermalWarnings(const L& list, int socket, int branch) {
  const int h = list.hub_of_socket(socket);
  if (h < 0) return 0;
  const u32 br = list.branch(h, branch);
  int n = 0;
  const u32 count = std::min<u32>(list.dword(br + L::kWarningLog), L::kWarningMax);
  for (u32 k = 0; k < count; ++k)
    if ((list.dword(br + L::kWarningLog + 4 + 4 * k) & 0xFFFF) == 9) ++n;
  return n;
}

std::vector<std::string> CheckThermal(const StageRun& run, Expect expect) {
  std::vector<std::string> problems;
  const Machine& m = *run.machine;
  const MemorySystem& memory = *m.find_device<MemorySystem>();
  const L list = L::read(m);
  int branches = 0;
  for (int s = 0; s < 2; ++s)
    for (int b = 0; b < 2; ++b) {
      const BranchInUse use = branch_in_use(list, s, b);
      if (!use.working()) continue;
      ++branches;
      const std::string br = "S" + std::to_string(s) + ".Br" + std::to_string(b);
      const u32 mcOff = 0x1000u * b;
      const u32 refresh = run.csr(s, static_cast<u16>(0x2AF0 + mcOff));
      const u32 window = run.csr(s, static_cast<u16>(0x2C4C + mcOff));
      const bool sensorless = expect == Expect::NoSensorsOnS1Br0 && s == 1 && b == 0;
      int written = 0, sensors = 0;
      for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 2; ++d)
          for (int sl = 0; sl < 2; ++sl)
            if (const ThermalSensor* t = memory.sensor({s, b, c, d, sl})) {
              ++sensors;
              written += !t->writes().empty();
              if (expect == Expect::HotEverywhere && t->critical_written()) {
                const int limit = sensor_limit_16ths(t->critical());
                if (limit < memory.desc().thermal.ambient_16ths() || t->critical() >= 0x1000)
                  problems.push_back(br + ": critical limit " + std::to_string(t->critical()) +
                                     " wrapped or below the ambient");
              }
            }
      const int warnings = ThermalWarnings(list, s, b);
      if (expect == Expect::ClosedLoopOff) {
        if (refresh & (1u << 28)) problems.push_back(br + ": closed-loop throttling enabled (MC 0x2AF0 bit 28)");
        if (window != 0) problems.push_back(br + ": throttle window written: " + Hex(window));
        if (written) problems.push_back(br + ": sensors written without closed-loop throttling");
        continue;
      }
      if (!(refresh & (1u << 28))) problems.push_back(br + ": closed-loop throttling not enabled (MC 0x2AF0 bit 28)");
      for (u16 r : {0x2C50, 0x2C54})
        if (run.csr(s, static_cast<u16>(r + mcOff)) != window)
          problems.push_back(br + ": the three throttle windows differ");
      if (((window >> 4) & 7) != 7 || (window & 1)) problems.push_back(br + ": throttle window " + Hex(window));
      if (run.csr(s, static_cast<u16>(0x2C6C + mcOff)) != 0x88001214) problems.push_back(br + ": 0x2C6C not set");
      const u32 mode = (window >> 1) & 7;
      if (sensorless) {
        if (mode != 1) problems.push_back(br + ": throttle mode " + std::to_string(mode) + ", expected 1 (no sensors)");
        if (written) problems.push_back(br + ": " + std::to_string(written) + " sensor(s) written on a branch with a sensorless DIMM");
        // Row 0 (DDR channel 0, slot 0) of SMI channel 0 lacks the sensor.
        if (warnings != 1) problems.push_back(br + ": " + std::to_string(warnings) + " warning(s) 9, expected 1");
      } else {
        if (mode != 2) problems.push_back(br + ": throttle mode " + std::to_string(mode) + ", expected 2 (sensors)");
        if (written != sensors || sensors == 0)
          problems.push_back(br + ": " + std::to_string(written) + " of " + std::to_string(sensors) + " sensors written");
        int dimms = 0;  // DIMMs of SMI channel 0 in use: one warning each when hot
        for (int d = 0; d < 2; ++d)
          for (int sl = 0; sl < 2; ++sl) dimms += use.ranks[d][sl] != 0;
        const int expectedWarnings = expect == Expect::HotEverywhere ? dimms : 0;
        if (warnings != expectedWarnings)
          problems.push_back(br + ": " + std::to_string(warnings) + " warning(s) 9, expected " +
                             std::to_string(expectedWarnings));
      }
      // Every DIMM at the floor share (26/256) counts far fewer commands
      // than a branch whose DIMMs stay cool.
      const u32 commands = (window >> 8) & 0xFFFF;
      if (expect == Expect::HotEverywhere ? commands > 100 : commands == 0)
        problems.push_back(br + ": " + std::to_string(commands) + " commands per throttle window");
    }
  if (branches == 0) problems.push_back("no working branch");
  // The checks themselves must judge these rows, not skip them.
  std::string why;
  (void)check_thermal_sensors(m, list, &why);
  if (!why.empty()) problems.push_back("T9 does not apply: " + why);
  why.clear();
  (void)check_refresh_without_cltt(m, list, &why);
  if ((expect == Expect::ClosedLoopOff) != why.empty())
    problems.push_back("T8 without closed-loop throttling: " + (why.empty() ? std::string("applies") : "n/a: " + why));
  return problems;
}

void PrintTo(const ThermalRow& r, std::ostream* os) { *os << r.row.name; }

class ThermalScenario : public ::testing::TestWithParam<ThermalRow> {};

TEST_P(ThermalScenario, BootsAsTheRowSays) {
  const ThermalRow& t = GetParam();
  sillet::SetMemSetupSeam(t.seam);
  const StageRun run = BootRow(t.row, Backend::Fiber);
  sillet::SetMemSetupSeam(nullptr);
  ASSERT_EQ(run.outcome, RunOutcome::Finished) << t.row.name;
  const std::vector<std::string> row = CheckRow(run);
  EXPECT_TRUE(row.empty()) << t.row.name << ":\n" << Lines(row);
  const std::vector<std::string> problems = CheckThermal(run, t.expect);
  EXPECT_TRUE(problems.empty()) << t.row.name << ":\n" << Lines(problems);
}

INSTANTIATE_TEST_SUITE_P(Rows, ThermalScenario, ::testing::ValuesIn(kThermalRows),
                         [](const ::testing::TestParamInfo<ThermalRow>& info) {
                           return std::string(info.param.row.name);
                         });

}  // namespace
}  // namespace stage_test
