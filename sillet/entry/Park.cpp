// The parked processors: the command loop every PBSP waits in, the routine
// it runs while the SBSP holds it around the QuickPath stage, and the two
// processor steps the SBSP can ask for.
//
// Hand-off rule for PipeStartRegister: a sender writes a command only
// once the register reads 0, and only the loop writes 0 - once before the
// processor reports ready (start-up path), then after each command it has
// run. So no command can be wiped by the loop's own clear.
#include "frame/Access.h"
#include "frame/ModuleEntry.h"
#include "frame/Registers.h"
#include "mrc/Pipe.h"

namespace sillet {

namespace {

constexpr u32 MSR_PROCESSOR_STEP3 = 0x52;
constexpr u32 MSR_PROCESSOR_STEP4_OPTIONS = 0x55;
constexpr u32 MSR_PROCESSOR_STEP4_ENABLES = 0x56;
constexpr u32 MSR_NO_EVICT_MODE = 0x2E0;
constexpr u16 PROCESSOR_STEP_WINDOW = 0x294;   // uncore: bit 0 while -4 runs
constexpr u16 UNCORE_RELEASE_REGISTER = 0x884;
constexpr u16 POST_PORT = 0x80;

u8 CpuidStepping() {
  u32 regs[4];
  CpuidQuery(1, 0, regs);
  return static_cast<u8>(regs[0] & 0xF);
}

}  // namespace

void ApplyProcessorStep3() {
  const u32 mask = LocalCsrRead32(DebugMaskRegister);
  u64 value = ReadMsr(MSR_PROCESSOR_STEP3) & ~u64(1u << 1);
  value |= u64((mask >> 8) & 1) << 1;
  value |= 1u << 7;
  WriteMsr(MSR_PROCESSOR_STEP3, value);
}

void ApplyProcessorStep4() {
  LocalCsrWrite32(PROCESSOR_STEP_WINDOW, 1);
  const u32 mask = LocalCsrRead32(DebugMaskRegister);
  const u64 options = (mask >> 28) & 7;
  u64 value = ReadMsr(MSR_PROCESSOR_STEP4_OPTIONS);
  value &= ~((u64(7) << 23) | (u64(7) << 55));
  value |= (options << 23) | (options << 55);
  WriteMsr(MSR_PROCESSOR_STEP4_OPTIONS, value);
  const u64 enables = (u64(3) << 28) | (u64(3) << 60);
  value = ReadMsr(MSR_PROCESSOR_STEP4_ENABLES);
  value = (mask & (1u << 28)) ? (value | enables) : (value & ~enables);
  WriteMsr(MSR_PROCESSOR_STEP4_ENABLES, value);
  LocalCsrWrite32(PROCESSOR_STEP_WINDOW, 0);
}

void ParkRoutine() {
  for (;;) {
    if (LocalCsrRead32(PipeStartRegister) == PARK_CMD_STEP3 && CpuidStepping() >= 5) ApplyProcessorStep3();
    if (LocalCsrRead32(ParkReleaseRegister) != 0) return;
  }
}

void ParkedCommandLoop() {
  for (;;) {
    u32 command;
    while ((command = LocalCsrRead32(PipeStartRegister)) == 0) {
    }
    switch (command) {
      case PARK_CMD_HALT:
        CacheControl(CacheOp::Invalidate);
        WriteMsr(MSR_NO_EVICT_MODE, ReadMsr(MSR_NO_EVICT_MODE) & ~u64(3));
        LocalCsrWrite32(PipeStartRegister, 0);
        HaltForever();
      case PARK_CMD_HALT_RELEASE:
        IoRead8(POST_PORT);
        LocalCsrWrite32(PipeStartRegister, 0);
        LocalCsrWrite32(UNCORE_RELEASE_REGISTER, 2);
        HaltForever();
      case PARK_CMD_STEP3:
        ApplyProcessorStep3();
        break;
      case PARK_CMD_STEP4:
        ApplyProcessorStep4();
        break;
      default:
        reinterpret_cast<void (*)()>(PointerTo(command))();
        break;
    }
    LocalCsrWrite32(PipeStartRegister, 0);
  }
}

}  // namespace sillet
