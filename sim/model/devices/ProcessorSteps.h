// The processor steps that the boot processor asks of every socket at the
// end of the memory stage, and the uncore sources they depend on:
//
// - MSR 0x55 and 0x56 take writes only while the writing socket's uncore
//   register 0x294 bit 0 is set (the step's write-enable window); a write
//   outside it is a violation and has no effect.
// - Uncore 0x880 (enabled cores, both halves) resets to every core enabled
//   for the socket's processor model (0x03FF03FF for model 15, 0x00FF00FF
//   otherwise) unless the description gives it; 0x484 (disabled cache
//   slices) resets to 0 (every slice enabled).
// - Faults "step3_latency_us", "step4_latency_us" (per socket): a -3 (-4)
//   command that another
//   processor writes to the socket's pipe start register (0x4D4) reaches
//   the socket's own processor only that long after the write; until then
//   it reads 0 there (others read the command).
//
// It counts, per socket, the writes to MSR 0x52 (-3 step) and 0x55 (-4
// step) and the commands received, for the checks and the report.
#pragma once

#include <array>

#include "../Device.h"
#include "../Platform.h"

namespace sim {

class ProcessorSteps : public Device {
 public:
  explicit ProcessorSteps(const Platform& platform);

  const char* name() const override { return "processor steps"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;

  static constexpr u16 kWindow = 0x294;
  static constexpr u16 kPipeStart = 0x4D4;
  static constexpr u16 kCoreMap = 0x880;
  static constexpr u32 kStep3 = 0xFFFFFFFD, kStep4 = 0xFFFFFFFC;
  static constexpr u32 kStep3Msr = 0x52, kStep4Msrs[2] = {0x55, 0x56};
  // The memory controllers' refresh timing MSRs (branch 0, branch 1): the
  // same write-enable window as the -4 step's.
  static constexpr u32 kRefreshMsrs[2] = {0x53, 0x54};

  struct SocketSteps {
    unsigned step3_writes = 0;    // MSR 0x52 written by the socket's processor
    unsigned step4_writes = 0;    // MSR 0x55 written inside the window
    unsigned commands = 0;        // -3/-4 commands other processors wrote
    unsigned locked_writes = 0;   // MSR 0x55/0x56 writes refused
  };
  const SocketSteps& steps(int socket) const { return steps_.at(socket); }

 private:
  const Platform& platform_;
  Machine* machine_ = nullptr;
  std::array<SocketSteps, 4> steps_{};
  std::array<Nanos, 4> pending_until_{};
};

}  // namespace sim
