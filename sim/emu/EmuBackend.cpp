#include "emu/EmuBackend.h"

namespace sim::emu {

EmuBackend::EmuBackend(Machine& machine, const FlashImage& image, EmuTuning tuning)
    : machine_(machine) {
  for (int cpu = 0; cpu < machine.cpu_count(); ++cpu)
    processors_.push_back(std::make_unique<EmuProcessor>(machine, cpu, image, tuning));
}

RunOutcome EmuBackend::run() {
  for (int cpu; (cpu = machine_.pick_next()) >= 0;) processors_.at(cpu)->run_turn();
  return machine_.outcome();
}

std::vector<std::string> EmuBackend::faults() const {
  std::vector<std::string> out;
  for (auto& p : processors_)
    if (p->state() == EmuState::Faulted) out.push_back(p->fault());
  return out;
}

}  // namespace sim::emu
