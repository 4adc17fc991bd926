#include "emu/EmuBackend.h"

namespace sim::emu {

EmuBackend::EmuBackend(Machine& machine, const FlashImage& image, EmuTuning tuning)
    : machine_(machine) {
  for (int cpu = 0; cpu < machine.cpu_count(); ++cpu)
    processors_.push_back(std::make_unique<EmuProcessor>(machine, cpu, image, tuning));
}

RunOutcome EmuBackend::run() {
  for (;;) {
    const int cpu = machine_.pick_next();
    if (cpu >= 0) {
      processors_.at(cpu)->run_turn();
      continue;
    }
    if (!machine_.reset_pending()) return machine_.outcome();
    // A platform reset: every processor starts again at the reset vector.
    machine_.perform_reset();
    for (auto& p : processors_) p->reset();
  }
}

std::vector<std::string> EmuBackend::faults() const {
  std::vector<std::string> out;
  for (auto& p : processors_)
    if (p->state() == EmuState::Faulted) out.push_back(p->fault());
  return out;
}

}  // namespace sim::emu
