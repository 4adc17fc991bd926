// The SMI retrain counter in extended CMOS shares the index/data port pair
// with every other user of that CMOS bank on every socket: its operations
// must hold the index/data semaphore, or another socket's index write lands
// between theirs and moves a data access to another byte.
#include <gtest/gtest.h>

#include "fiber/FiberBackend.h"
#include "frame/Access.h"
#include "frame/Timer.h"
#include "model/Machine.h"
#include "model/devices/Cmos.h"
#include "platform/PlatformHooks.h"

namespace {

using namespace sillet;

sim::Platform TwoSockets() {
  return sim::parse_platform(R"({"name": "retrain counter", "timing": {"access_ns": 100},
      "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}},
      "sockets": [{"socket": 0, "uncore": {"0x40E0": 8}}, {"socket": 1, "uncore": {"0x40E0": 8}}],
      "cmos_extended": {"0x40": "0x11", "0x76": 1}})",
                             "retrain.json");
}

// Socket 0 works on extended CMOS byte 0x40 under the index/data semaphore
// and keeps the index set for a while; meanwhile socket 1 counts a retrain.
// Socket 0's data access still reaches 0x40, and the count lands once.
TEST(MrcRetrainCounter, HoldsTheIndexDataSemaphoreOfCmos) {
  sim::Machine m(TwoSockets());
  u8 seen = 0, counted = 0xFF;
  sim::FiberBackend backend(m);
  const sim::RunOutcome outcome = backend.run([&](int cpu) {
    if (m.socket_of(cpu) == 0) {
      OemAcquireIndxDataPairGpioSemaphore(0);
      IoWrite8(0x72, 0x40);
      MicroSecondDelay(nullptr, 2000);
      seen = IoRead8(0x73);
      IoWrite8(0x72, 0x40);
      IoWrite8(0x73, 0x22);
      OemReleaseIndxDataPairGpioSemaphore(0);
    } else {
      MicroSecondDelay(nullptr, 100);
      counted = IncrementSmiRetrainCounter(1);
    }
  });
  ASSERT_EQ(outcome, sim::RunOutcome::Finished);
  const auto* cmos = m.find_device<sim::Cmos>();
  EXPECT_EQ(seen, 0x11);
  EXPECT_EQ(cmos->extended(0x40), 0x22);
  EXPECT_EQ(counted, 1);
  EXPECT_EQ(cmos->extended(0x76), 2);
  EXPECT_TRUE(m.violations().empty());
}

}  // namespace
