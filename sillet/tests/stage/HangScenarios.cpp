// Every wait of the boot that has no time limit, one row each: a fault the
// wait can never see end. The run must end as a hang (or at its time limit,
// when another processor's clock keeps the machine alive), and the report
// a user reads (sim-run's head: what each processor polls, and the buffer
// registers polled through the SMBus or the in-band path) must name the
// register the firmware waits on.
#include <gtest/gtest.h>

#include <string>

#include "StageBoot.h"
#include "runner/Report.h"

namespace stage_test {
namespace {

struct HangRow {
  Row row;
  const char* polled;  // what the report must name
};

// A buffer polled through the SMBus answers every read with a new
// transaction, so the machine never sees that socket stop: those rows end at
// a short time limit, and the buffer names the register.
// Keep the platforms small: a hang ends a run only once every processor
// polls, so every other socket runs to its own wait first.
const HangRow kHangRows[] = {
    {{"CounterStuck", "fabric-1s-1ioh",
      R"([{"op": "add", "path": "/sockets/0/faults", "value": {"counter_stuck": true}}])", "*", "*", "*"},
     "socket 0 uncore 0x2E0"},
    // Node mode 3: the sockets linked to the legacy IOH are started by hand-shake.
    {{"StartNeverAcknowledged", "fabric-4s-mesh",
      R"([{"op": "add", "path": "/sockets/1/faults", "value": {"start_ack_never": true}}])", "*", "*", "*"},
     "socket 1 uncore 0x480"},
    // The first line of the memory stage's serial trace (COM2, line status 0x2FD).
    {{"SerialLineStuck", "p4-two-sockets", R"({"faults": {"uart_stuck": true}})", "*", "*", "*"}, "io 0x2FD"},
    {{"IndexDataSemaphoreHeld", "p4-two-sockets", R"({"faults": {"semaphore_held": "index_data"}})", "*", "*", "*"},
     "bus 0 device 20 function 1 register 0x120"},
    {{"GpioSemaphoreHeld", "p4-two-sockets", R"({"faults": {"semaphore_held": "rmw"}})", "*", "*", "*"},
     "bus 0 device 20 function 1 register 0x11C"},
    {{"FifoResetStuck", "p4-two-sockets",
      R"({"timing": {"time_limit_s": 2}, "memory": {"buffers": {"socket1.branch0.smi1": {"faults": {"fifo_reset_stuck": true}}}}})", "*", "*", "*"},
     "S1.Br0.Ch1 port 0 0x2000407C FIFO reset (bit 14 stuck)"},
    {{"ScanEngineWedged", "p4-two-sockets",
      R"({"timing": {"time_limit_s": 2}, "memory": {"buffers": {"socket0.branch1.smi0": {"faults": {"scan_wedged": true}}}}})", "*", "*", "*"},
     "S0.Br1.Ch0 0x400070B8 misc scan command (engine wedged)"},
    {{"LinkRequestDoorbellStuck", "p4-two-sockets", R"({"memory": {"links": {"doorbell_stuck": [1]}}})", "*", "*",
      "*"},
     "socket 1 uncore 0x8A0"},
};

class Hang : public ::testing::TestWithParam<HangRow> {};

TEST_P(Hang, TheReportNamesTheWait) {
  const HangRow& hang = GetParam();
  const StageRun run = BootRow(hang.row, Backend::Fiber);
  ASSERT_NE(run.machine, nullptr);
  const std::string report = sim::format_processors(*run.machine) + sim::format_buffer_waits(*run.machine);
  EXPECT_NE(run.outcome, RunOutcome::Finished) << report;
  EXPECT_NE(report.find(hang.polled), std::string::npos) << "expected \"" << hang.polled << "\" in\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Waits, Hang, ::testing::ValuesIn(kHangRows),
                         [](const ::testing::TestParamInfo<HangRow>& info) { return std::string(info.param.row.name); });

}  // namespace
}  // namespace stage_test
