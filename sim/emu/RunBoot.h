// One boot scenario on either back-end, so the two can be compared: the
// host build of the firmware on fibers (sim/boot's stand-in) or the real
// flash image on the emulator (EmuHostFirmware), on the same platform.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boot/HostFirmware.h"
#include "emu/EmuBackend.h"
#include "model/Machine.h"

namespace sim {

enum class BootBackend { Fiber, Emu };

enum class BootScenario {
  HostFirmware,  // start-up path, then ModuleEntry 0 (each pass) and 1, then -1 to the parked
  StartupOnly,   // the start-up path's own call ModuleEntry(0x20000)
};

struct BootOptions {
  BootScenario scenario = BootScenario::HostFirmware;
  bool debug_mask_probe = false;   // boot::InstallDebugMaskProbe
  bool keep_trace = false;
  bool scripted_memory = false;    // BootRecord::scripted_memory
  // Emulator only: the image (default: the one this tree builds) and tuning.
  const emu::FlashImage* image = nullptr;
  emu::EmuTuning tuning{};
  // Changes to the machine before the run (hidden truth, injected faults).
  std::function<void(Machine&)> prepare;
};

struct BootRun {
  std::unique_ptr<Machine> machine;
  RunOutcome outcome = RunOutcome::Running;
  boot::BootRecord record;
  std::vector<std::string> faults;  // emulation faults (emulator only)
};

// Throws emu::ImageError when the emulator has no image to run.
BootRun RunBoot(Platform platform, BootBackend backend, const BootOptions& options = {});

// The same on a machine the caller made; `record` must outlive the run.
RunOutcome RunBootOn(Machine& machine, BootBackend backend, boot::BootRecord& record,
                     const BootOptions& options, std::vector<std::string>* faults = nullptr);

// What two boots of the same scenario must share whichever back-end ran
// them: how the run ended, the resets, the host's record (passes, the kept
// block, the mode 1 result, the parked sockets), every processor's
// checkpoints, the serial output and the screen. One line per difference.
struct BootView {
  const Machine& machine;
  const boot::BootRecord& record;
  RunOutcome outcome;
};
std::vector<std::string> CompareBoots(const BootView& a, const BootView& b);
inline BootView ViewOf(const BootRun& run) { return {*run.machine, run.record, run.outcome}; }

const char* to_string(BootBackend backend);

// The image this tree builds, loaded once.
const emu::FlashImage& BuiltImage();

}  // namespace sim
