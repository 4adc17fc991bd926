// The board services end to end: the memory voltage for the whole system
// from every socket's DIMMs, the SPD bus taken from and given back to the
// BMC, the platform semaphores under faults, and the workaround reset.
// Every boot that ends well is also judged by the board checks registered
// here (memory voltage against every DIMM and processor; no SMBus
// transaction while the BMC owns the bus; semaphores free at the end, no
// release by a non-owner, no shared board register reached without the
// index/data semaphore), after every row of every table.
//
// Row format: struct Row in StageBoot.h, with what this table expects of
// the board on top.
#include <string>

#include "StageBoot.h"
#include "checks/PlatformChecks.h"
#include "model/devices/Bmc.h"
#include "model/devices/Cmos.h"
#include "runner/Report.h"

namespace stage_test {
namespace {

// Every DIMM of P4 replaced by DIMM B (1.35 V and 1.5 V).
#define ALL_LOW_VOLTAGE \
  R"("memory": {"slots": {"socket0.row0": "8g-2rx4l-1066-rdimm", "socket0.row1": "8g-2rx4l-1066-rdimm", "socket1.row0": "8g-2rx4l-1066-rdimm", "socket1.row1": "8g-2rx4l-1066-rdimm"}})"
#define MIRROR_SECOND_BOOT R"("setup": {"ras": "mirroring", "mirror_capable_last_boot": true})"

enum class Voltage { Any, Standard, Low };

struct PlatformRow {
  Row row;                       // outcome "hang": the run must not finish
  Voltage voltage;               // board register 10 bit 3 at the end
  int cmos5c_high;               // extended CMOS 0x5C bits 7:4 at the end, -1 any
  int take_after_ms[2];          // the firmware's first take of the bus, this long after its
                                 // request (from, to, in ms; -1 when it must not take it)
  const char* hang_names;        // hang rows: what the processors' report must name
  int forced_takes;              // the BMC's bus taken while it still wanted it; -1 any
  int workaround_resets;         // warm resets (0x06) the boot went through; -1 any
};

const PlatformRow kPlatformRows[] = {
    // A 1.5 V-only DIMM on socket 1 only: socket 0's DIMMs all run at
    // 1.35 V, but the system stays at 1.5 V and the setup's 1.35 V request
    // (0x5C bits 7:6 = 10) goes back to Auto.
    {{"Platform_P9VoltageAcrossSockets", "p9-voltage-across-sockets", R"({"cmos_extended": {"0x5C": "0x80"}})",
      "8:06 2", "ok", "*"},
     Voltage::Standard, 0x1, {-1, -1}, nullptr, 0, 0},
    // Every DIMM rated for 1.35 V, setup on Auto: 1.35 V.
    {{"Platform_AllDimmsLowVoltage", "p4-two-sockets", "{" ALL_LOW_VOLTAGE "}", "8:06 2", "ok", "*"},
     Voltage::Low, 0x3, {-1, -1}, nullptr, 0, 0},
    // The BMC owns the bus at power-on and never lets go: the firmware
    // waits 2 s, takes it all the same and boots.
    {{"Platform_BmcNeverReleases", "p1-one-row", R"({"memory": {"spd_bus": "bmc"}, "board": {"bmc_release_ms": "never"}})",
      "8:06 2", "ok", "*"},
     Voltage::Standard, -1, {2000, 2002}, nullptr, 1, 0},
    // It lets go 1.9 s after the request: no timeout.
    {{"Platform_BmcReleasesLate", "p1-one-row", R"({"memory": {"spd_bus": "bmc"}, "board": {"bmc_release_ms": 1900}})",
      "8:06 2", "ok", "*"},
     Voltage::Standard, -1, {1900, 1902}, nullptr, 0, 0},
    // Another agent takes the index/data semaphore over while a socket
    // holds it: the release finds a foreign token and stops with 0x40F3.
    {{"Platform_StolenSemaphore", "p1-one-row",
      R"({"board": {"semaphore_stolen": {"semaphore": "index_data", "after_acquires": 4}}})", "8:06 2", "mem MSEM", "*"},
     Voltage::Any, -1, {-1, -1}, nullptr, -1, -1},
    // Another agent holds it from power-on: the first acquire spins for
    // ever, and the report names the semaphore register.
    {{"Platform_SemaphoreHeldByAnotherAgent", "p1-one-row", R"({"faults": {"semaphore_held": "index_data"}})", "*",
      "hang", "*"},
     Voltage::Any, -1, {-1, -1}, "bus 0 device 20 function 1 register 0x120", -1, -1},
    // Mirroring asks for the workaround word: 0x4C0 changes, one warm
    // reset, and the boot after it finds the word in place.
    {{"Platform_MirroringWorkaroundReset", "p4-two-sockets", "{" MIRROR_SECOND_BOOT "}", "*", "reset", "*"},
     Voltage::Standard, -1, {-1, -1}, nullptr, -1, 1},
};

// The first firmware take of the bus after the first firmware request, in
// ms after it; -1 when there is none.
long long FirstTakeAfterRequestMs(const Bmc& bmc) {
  Nanos requested = 0;
  bool seen = false;
  for (const Bmc::Change& c : bmc.timeline()) {
    if (c.cpu >= 0 && c.what == "requested by the firmware" && !seen) {
      requested = c.time;
      seen = true;
    } else if (seen && c.cpu >= 0 && c.firmware_owns && c.what.rfind("taken by the firmware", 0) == 0) {
      return static_cast<long long>((c.time - requested) / kMillisecond);
    }
  }
  return -1;
}

std::vector<std::string> CheckBoard(const PlatformRow& pr, const StageRun& run) {
  std::vector<std::string> problems;
  const Machine& m = *run.machine;
  if (pr.voltage != Voltage::Any && board_runs_low_voltage(m) != (pr.voltage == Voltage::Low))
    problems.push_back(std::string("board register 10 bit 3 ") + (board_runs_low_voltage(m) ? "set" : "clear"));
  if (pr.cmos5c_high >= 0) {
    const int high = m.find_device<Cmos>()->extended(0x5C) >> 4;
    if (high != pr.cmos5c_high)
      problems.push_back("CMOS 0x5C bits 7:4 = " + std::to_string(high) + ", expected " + std::to_string(pr.cmos5c_high));
  }
  const Bmc* bmc = m.find_device<Bmc>();
  const long long take = FirstTakeAfterRequestMs(*bmc);
  if (take < pr.take_after_ms[0] || take > pr.take_after_ms[1])
    problems.push_back("the firmware took the bus " + std::to_string(take) + " ms after its request, expected " +
                       std::to_string(pr.take_after_ms[0]) + " to " + std::to_string(pr.take_after_ms[1]));
  if (pr.forced_takes >= 0 && bmc->forced_takes() != pr.forced_takes)
    problems.push_back("bus taken from a BMC that still wanted it " + std::to_string(bmc->forced_takes()) + " time(s)");
  if (pr.workaround_resets >= 0) {
    int warm = 0;
    for (const ResetRecord& r : m.resets()) warm += r.value == 0x06 && r.pass >= 2;
    if (warm != pr.workaround_resets) problems.push_back(std::to_string(warm) + " warm reset(s) after the full pass");
  }
  return problems;
}

class PlatformScenario : public ::testing::TestWithParam<PlatformRow> {};

TEST_P(PlatformScenario, BootsAsTheRowSays) {
  const PlatformRow& pr = GetParam();
  const StageRun run = BootRow(pr.row, Backend::Fiber);
  ASSERT_NE(run.machine, nullptr);
  const Machine& m = *run.machine;
  const std::string outcome = pr.row.outcome;
  if (outcome == "hang") {
    const std::string report = format_processors(m);
    EXPECT_NE(run.outcome, RunOutcome::Finished) << report;
    EXPECT_NE(report.find(pr.hang_names), std::string::npos) << "expected \"" << pr.hang_names << "\" in\n" << report;
  } else if (outcome == "reset") {
    // The memory stage resets once and the boot then ends well; the words
    // are what the mirror request needs on this processor (bits 25, 27).
    EXPECT_EQ(run.outcome, RunOutcome::Finished);
    EXPECT_TRUE(run.record.mode1_returned);
    EXPECT_TRUE(m.violations().empty()) << format_violations(m);
    for (const ProcessorDesc& p : m.platform().sockets)
      EXPECT_EQ(run.csr(p.socket, 0x4C0), (1u << 25) | (1u << 27)) << "socket " << p.socket;
    for (const NamedCheck& c : TruthChecks()) EXPECT_EQ(Lines(c.check(run)), "") << c.name;
  } else {
    EXPECT_EQ(Lines(CheckRow(run)), "");
  }
  EXPECT_EQ(Lines(CheckBoard(pr, run)), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, PlatformScenario, ::testing::ValuesIn(kPlatformRows),
                         [](const ::testing::TestParamInfo<PlatformRow>& info) {
                           return std::string(info.param.row.name);
                         });

// Every boot that ends well, of every table.
RegisterCheck memoryVoltage("memory voltage (every DIMM, every processor)", [](const StageRun& run) {
  return check_memory_voltage(*run.machine);
});
RegisterCheck spdBus("SPD bus and platform semaphores", [](const StageRun& run) {
  return check_spd_bus_and_semaphores(*run.machine);
});

}  // namespace
}  // namespace stage_test
