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

class EmuBackend;

// The host firmware's part of a run on the emulator: it puts its stops on
// the processors and takes over when one is reached, as the host would
// around the image's routines.
class EmuHost {
 public:
  virtual ~EmuHost() = default;
  // Every processor is at the reset vector: at power-on and after each
  // platform reset (a new pass).
  virtual void on_pass(EmuBackend& backend) = 0;
  // `p` reached one of its stops (Stopped) or returned from a routine the
  // host called (Returned). The host resumes it, calls another routine or
  // finishes it; a processor left Stopped or Returned is finished.
  virtual void on_stop(EmuBackend& backend, EmuProcessor& p) = 0;
};

class EmuBackend {
 public:
  // The image must outlive the back-end (the engines execute it in place).
  EmuBackend(Machine& machine, const FlashImage& image, EmuTuning tuning = {});
  EmuBackend(Machine& machine, FlashImage&& image, EmuTuning tuning = {}) = delete;

  // Runs until every processor halted, the run hangs or time runs out.
  // A platform reset restarts every processor at the reset vector.
  RunOutcome run();
  // The host firmware around the image; without one every processor runs
  // the image's own start-up path. `host` must outlive the run.
  void set_host(EmuHost* host);

  Machine& machine() { return machine_; }
  int processor_count() const { return static_cast<int>(processors_.size()); }

  EmuProcessor& processor(int cpu) { return *processors_.at(cpu); }
  // One line per processor that stopped on an emulation fault.
  std::vector<std::string> faults() const;

 private:
  Machine& machine_;
  std::vector<std::unique_ptr<EmuProcessor>> processors_;
  EmuHost* host_ = nullptr;
};

}  // namespace sim::emu
