// The two ways of running the firmware agree: the real image on the
// emulator and the host build on fibers leave the same checkpoints on the
// same platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "emu/EmuBackend.h"
#include "emu/FlashImage.h"
#include "fiber/FiberBackend.h"
#include "model/Machine.h"
#include "runner/Routines.h"

namespace sim::emu {
namespace {

using Checkpoints = std::vector<std::pair<u16, u32>>;  // port, value

// Each processor's checkpoints in order, the processors sorted by them, so
// the comparison does not depend on which socket won the election.
std::vector<Checkpoints> PerProcessor(const Machine& m) {
  std::vector<Checkpoints> out(m.cpu_count());
  for (const PortEvent& e : m.port_log()) out.at(e.cpu).push_back({e.port, e.value});
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BackendAgreement, StartupPathLeavesTheSameCheckpoints) {
  const FlashImage image =
      FlashImage::load(built_image_path(), built_msr_list_path(), built_symbols_path());
  for (u64 seed : {0ull, 3ull}) {
    auto platform = [seed] {
      Platform p = load_platform(default_platform_path());
      p.seed = seed;
      return p;
    };

    Machine on_fibers(platform());
    FiberBackend fibers(on_fibers);
    fibers.run(make_routine("startup", on_fibers));

    Machine on_emulator(platform());
    EmuBackend emu(on_emulator, image);
    emu.run();

    EXPECT_EQ(on_emulator.outcome(), on_fibers.outcome()) << "seed " << seed;
    EXPECT_TRUE(emu.faults().empty()) << "seed " << seed;
    EXPECT_TRUE(on_emulator.violations().empty()) << "seed " << seed;
    EXPECT_EQ(on_emulator.violations().size(), on_fibers.violations().size()) << "seed " << seed;
    EXPECT_FALSE(on_emulator.port_log().empty()) << "seed " << seed;
    EXPECT_EQ(PerProcessor(on_emulator), PerProcessor(on_fibers)) << "seed " << seed;
  }
}

}  // namespace
}  // namespace sim::emu
