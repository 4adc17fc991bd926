/*
 * Drives one EmuProcessor per machine processor. run asks the machine's scheduler for the next
 * processor and runs one turn on it. A processor that ends Stopped or Returned goes to the host,
 * if one is set. When no processor can run, a pending platform reset resets the machine and every
 * processor and starts a new pass; otherwise the machine's outcome ends the run.
 */
#include "emu/EmuBackend.h"

namespace sim::emu {

EmuBackend::EmuBackend(Machine& machine, const FlashImage& image, EmuTuning tuning)
    : machine_(machine) {
  for (int cpu = 0; cpu < machine.cpu_count(); ++cpu)
    processors_.push_back(std::make_unique<EmuProcessor>(machine, cpu, image, tuning));
}

void EmuBackend::set_host(EmuHost* host) {
  host_ = host;
  // Each engine is told whether a host manages it; clearing the host with nullptr turns this off
  // again.
  for (auto& p : processors_) p->set_host_managed(host != nullptr);
}

RunOutcome EmuBackend::run() {
  if (host_) host_->on_pass(*this);
  for (;;) {
    // A negative index means no processor can run now, which ends the turn loop until a reset.
    const int cpu = machine_.pick_next();
    if (cpu >= 0) {
      EmuProcessor& p = *processors_.at(cpu);
      p.run_turn();
      if (host_ && (p.state() == EmuState::Stopped || p.state() == EmuState::Returned)) {
        host_->on_stop(*this, p);
        // The host may resume the processor or call another routine; only a processor still
        // Stopped or Returned afterwards is finished.
        if (p.state() == EmuState::Stopped || p.state() == EmuState::Returned) p.finish();
      }
      continue;
    }
    if (!machine_.reset_pending()) return machine_.outcome();
    // A platform reset: every processor context is dropped and every
    // processor starts again at the reset vector.
    machine_.perform_reset();
    for (auto& p : processors_) p->reset();
    // The host sees every new pass, just as it saw power-on before the loop.
    if (host_) host_->on_pass(*this);
  }
}

std::vector<std::string> EmuBackend::faults() const {
  std::vector<std::string> out;
  for (auto& p : processors_)
    if (p->state() == EmuState::Faulted) out.push_back(p->fault());
  return out;
}

}  // namespace sim::emu
