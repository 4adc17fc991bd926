// The host-firmware stand-in of sim/boot on the emulator: the same boot
// flow around the real image, with the host's part played by the back-end.
//
// Every processor runs the image from the reset vector: the 16-bit stub,
// cache-as-RAM and the start-up path. Where the start-up path returns on
// the elected processor (the image would go on with its own call
// ModuleEntry(0x20000)), the host takes over: it calls ModuleEntry(0,
// block) with the block at the top of that processor's cache-as-RAM and
// the stack below it, again on every pass after a reset, until mode 0
// returns; then ModuleEntry(1, block) with the block as mode 0 left it; and
// at the end it sends command -1 to every parked processor.
//
// For tests of the driver alone, BootRecord::scripted_memory replaces each
// socket's RunSocketFbdMemoryInit by the same scripted hub record the
// fibers use (the host runs it in the routine's stead).
#pragma once

#include <vector>

#include "boot/HostFirmware.h"
#include "emu/EmuBackend.h"

namespace sim::emu {

class EmuHostFirmware : public EmuHost {
 public:
  // Where the host keeps the block: the top of cache-as-RAM, 16-byte
  // aligned; the stack of its calls starts below it.
  static constexpr u32 kBlockAddress =
      (EmuProcessor::kCarBase + EmuProcessor::kCarSize - boot::kHostParmSize) & ~0xFFFu;

  // Throws ImageError when the image lacks a routine the flow needs.
  EmuHostFirmware(const FlashImage& image, boot::BootRecord& record);

  // Puts the stops on every processor of `backend` and takes over its run.
  void attach(EmuBackend& backend);

  void on_pass(EmuBackend& backend) override;
  void on_stop(EmuBackend& backend, EmuProcessor& p) override;

 private:
  enum class Step { Startup, Mode0, Mode1, EndParked };

  void end_next_parked_loop(EmuProcessor& p);

  boot::BootRecord& record_;
  u32 module_entry_ = 0;
  u32 startup_return_ = 0;   // in StartupMain, after the start-up path
  u32 socket_run_ = 0;       // RunSocketFbdMemoryInit
  Step step_ = Step::Startup;
  std::vector<int> to_end_;  // parked sockets still to send -1
  u32 pipe_start_ = 0;       // address of the socket being sent -1
  int ending_ = -1;
};

}  // namespace sim::emu
