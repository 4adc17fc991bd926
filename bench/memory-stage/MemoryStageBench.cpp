// The memory stage of a boot on fibers, once with the boot processor
// running every socket's branches itself and once with every socket running
// its own: the virtual time each takes (from the stage's first progress
// tag to its last), their ratio (4 would be four sockets fully in
// parallel), how long each processor was busy inside the stage and how
// long the boot processor waited for the others; then the wall time of the
// whole boot and the process's peak memory.
//   bench_memory_stage [platform.json]     (default: the four-socket server)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "emu/RunBoot.h"
#include "model/Machine.h"
#include "model/Platform.h"
#include "mrc/Mrc.h"

namespace {

using namespace sim;

constexpr u16 kProgressPort = 0xE8;

struct Span {
  bool seen = false;
  Nanos first = 0, last = 0;
  Nanos length() const { return seen ? last - first : 0; }
  void add(Nanos t) {
    if (!seen) first = t;
    seen = true;
    last = t;
  }
};

struct StageTimes {
  Span stage;
  std::map<int, Span> per_cpu;
  double wall_s = 0;
  bool finished = false;
};

void InitBySbsp(sillet::MemSetup& setup) { setup.FbdInitMode = 1; }

StageTimes Measure(const Platform& platform, bool by_sbsp) {
  sillet::SetMemSetupSeam(by_sbsp ? &InitBySbsp : nullptr);
  const auto start = std::chrono::steady_clock::now();
  const BootRun run = RunBoot(platform, BootBackend::Fiber);
  StageTimes t;
  t.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sillet::SetMemSetupSeam(nullptr);
  t.finished = run.outcome == RunOutcome::Finished;
  const Nanos since = run.machine->resets().empty() ? 0 : run.machine->resets().back().time;
  for (const PortEvent& e : run.machine->port_log()) {
    if (e.port != kProgressPort || e.time < since) continue;
    t.stage.add(e.time);
    t.per_cpu[e.cpu].add(e.time);
  }
  return t;
}

double Ms(Nanos n) { return static_cast<double>(n) / kMillisecond; }

void Print(const char* title, const StageTimes& t) {
  std::printf("%s: %s, memory stage %.3f ms virtual, boot %.2f s wall\n", title,
              t.finished ? "finished" : "DID NOT FINISH", Ms(t.stage.length()), t.wall_s);
  for (const auto& [cpu, span] : t.per_cpu)
    std::printf("  cpu %d busy %.3f ms (from %.3f to %.3f)\n", cpu, Ms(span.length()), Ms(span.first - t.stage.first),
                Ms(span.last - t.stage.first));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : default_platform_path();
  const Platform platform = load_platform(path);
  std::printf("platform %s\n", path.c_str());
  const StageTimes one = Measure(platform, true);
  Print("boot processor runs every socket", one);
  const StageTimes two = Measure(platform, false);
  Print("every socket runs its own", two);
  if (two.stage.length() > 0)
    std::printf("speed-up of the parallel mode: %.2f (4 = four sockets fully in parallel)\n",
                static_cast<double>(one.stage.length()) / static_cast<double>(two.stage.length()));
  // The boot processor's wait: the stage minus its own busy span.
  if (!two.per_cpu.empty()) {
    const auto& first = *two.per_cpu.begin();
    std::printf("boot processor (cpu %d) waits %.3f ms of the parallel stage\n", first.first,
                Ms(two.stage.length() - first.second.length()));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak host memory %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return one.finished && two.finished ? 0 : 1;
}
