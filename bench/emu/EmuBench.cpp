// Speed of the emulator back-end: a four-socket boot of the real image
// from the reset vector, and the cost of one model access (a processor
// polling a port) on a hand-assembled image.
#include <benchmark/benchmark.h>

#include "emu/EmuBackend.h"
#include "emu/FlashImage.h"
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
