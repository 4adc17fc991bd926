// Speed of the emulator back-end: a four-socket boot of the real image
// from the reset vector, the host firmware's whole boot around it (against
// the same boot on fibers), and the cost of one model access (a processor
// polling a port) on a hand-assembled image.
#include <benchmark/benchmark.h>

#include "emu/EmuBackend.h"
#include "emu/FlashImage.h"
#include "emu/RunBoot.h"
#include "model/Machine.h"

namespace {

using namespace sim;
using namespace sim::emu;

void BM_FourSocketBootToHalt(benchmark::State& state) {
  const FlashImage image = FlashImage::load(built_image_path(), built_msr_list_path());
  const Platform platform = load_platform(default_platform_path());
  for (auto _ : state) {
    Machine m(platform);
    EmuBackend emu(m, image);
    if (emu.run() != RunOutcome::Finished) state.SkipWithError("the boot did not finish");
  }
}
BENCHMARK(BM_FourSocketBootToHalt)->Unit(benchmark::kMillisecond);

// The host firmware's whole boot around the image on the emulator and, for
// scale, the same boot of the host build on fibers: every pass of mode 0
// (with its resets), mode 1 and the end of the parked processors.
void HostBoot(benchmark::State& state, const char* platform_file, BootBackend backend) {
  const std::string dir = default_platform_path().substr(0, default_platform_path().rfind('/'));
  const Platform platform = load_platform(dir + "/" + platform_file);
  for (auto _ : state) {
    const BootRun run = RunBoot(platform, backend);
    if (run.outcome != RunOutcome::Finished) state.SkipWithError("the boot did not finish");
    state.counters["resets"] = static_cast<double>(run.machine->resets().size());
    state.counters["virtual_ms"] = static_cast<double>(run.machine->now()) / kMillisecond;
  }
}
BENCHMARK_CAPTURE(HostBoot, default_emu, "default.json", BootBackend::Emu)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HostBoot, default_fiber, "default.json", BootBackend::Fiber)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HostBoot, ring_emu, "fabric-4s-ring.json", BootBackend::Emu)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HostBoot, ring_fiber, "fabric-4s-ring.json", BootBackend::Fiber)->Unit(benchmark::kMillisecond);

// Writes port 0x80 `range(0)` times in a loop, then halts:
//   mov ecx, n; again: out 0x80, al; loop again; hlt
void BM_PortAccessPerTurn(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  std::vector<u8> bytes(FlashImage::kSize, 0xFF);
  const u8 code[] = {0x66, 0xB9, u8(n), u8(n >> 8), u8(n >> 16), u8(n >> 24),
                     0xE6, 0x80, 0xE2, 0xFC, 0xF4};
  std::copy(std::begin(code), std::end(code), bytes.end() - 16);
  const FlashImage image = FlashImage::from_bytes(bytes, "");
  Platform platform;
  platform.sockets.resize(1);
  for (auto _ : state) {
    Machine m(platform);
    EmuBackend emu(m, image);
    if (emu.run() != RunOutcome::Finished || m.port_log().size() != n)
      state.SkipWithError("the loop did not run to its end");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PortAccessPerTurn)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
