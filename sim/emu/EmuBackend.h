// The emulator back-end: runs the real flash image on every processor of
// the model, one engine per processor, from the reset vector. Processors
// take turns as the model's scheduler decides (each turn ends at the next
// access to shared state), so the same description and seed give the
// same trace.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "emu/EmuProcessor.h"
#include "emu/FlashImage.h"
#include "model/Machine.h"

namespace sim::emu {

class EmuBackend {
 public:
  // The image must outlive the back-end (the engines execute it in place).
  EmuBackend(Machine& machine, const FlashImage& image, EmuTuning tuning = {});
  EmuBackend(Machine& machine, FlashImage&& image, EmuTuning tuning = {}) = delete;

  // Runs until every processor halted, the run hangs or time runs out.
  // A platform reset restarts every processor at the reset vector.
  RunOutcome run();

  EmuProcessor& processor(int cpu) { return *processors_.at(cpu); }
  // One line per processor that stopped on an emulation fault.
  std::vector<std::string> faults() const;

 private:
  Machine& machine_;
  std::vector<std::unique_ptr<EmuProcessor>> processors_;
};

}  // namespace sim::emu
