// The module's entry, the start-up path that runs before it on every
// socket, and the parking of the other sockets' processors (PBSPs) while
// the boot processor (SBSP) runs the stages.
#pragma once

#include "HostParm.h"
#include "Types.h"

namespace sillet {

// Uncore scratch registers shared between sockets and boot passes
// (device 0, function 4; they survive resets that keep power).
constexpr u16 ParkReleaseRegister = 0x494;
constexpr u16 APIC_ID_REGISTER = 0x49C;         // bits 7-0
constexpr u16 CPU_SIGNATURE_REGISTER = 0x4BC;   // CPUID 1 EAX, written every pass
// DebugMaskRegister (0x4D8) and SocketInfoRegister (0x4DC): frame/Registers.h;
// PipeStartRegister (0x4D4): mrc/Pipe.h.

constexpr u32 DEBUG_MASK_READY = 1u << 0;       // start-up path finished on this socket
constexpr u32 SOCKET_INFO_WARM_PATH = 1u << 31;

// Chipset GPIO level register 2 (I/O): bit 24 is GPIO 56 (low: the warm
// reset latches the speed strap), bits 5-2 GPIO 34-37.
constexpr u16 GPIO_LEVEL_2 = 0x8B8;

// Entry modes and the progress codes they write on port 0xE8.
constexpr u32 MODE_QPI = 0;
constexpr u32 MODE_MEMORY = 1;
constexpr u32 STARTUP_ENTRY_MODE = 0x20000;     // the start-up path's own call
constexpr u32 PROGRESS_QPI_START = 0x51496E69;      // Q I n i
constexpr u32 PROGRESS_MEMORY_START = 0x4D496E69;   // M I n i
constexpr u32 PROGRESS_BAD_MODE = 0x78524320;       // x R C blank

// Commands a parked PBSP takes from its PipeStartRegister; any other
// non-zero value is the address of a routine without arguments.
constexpr u32 PARK_CMD_HALT = 0xFFFFFFFF;            // -1: leave cache-as-RAM, halt
constexpr u32 PARK_CMD_HALT_RELEASE = 0xFFFFFFFE;    // -2: halt, uncore 0x884 = 2
constexpr u32 PARK_CMD_STEP3 = 0xFFFFFFFD;           // -3: processor step of ParkRoutine
constexpr u32 PARK_CMD_STEP4 = 0xFFFFFFFC;           // -4: processor option step

// mode 0: QuickPath stage on `block`; mode 1: memory stage, then the block
// is saved; any other mode stops. Mode 1 returns the memory stage's result.
u32 ModuleEntry(u32 mode, PhysAddr block);

// Holds (release 0) or frees (release 1) every other present socket's PBSP.
void WakeParkedSockets(u8 release);
void ParkRoutine();
[[noreturn]] void ParkedCommandLoop();
// The two processor steps a PBSP applies on command.
void ApplyProcessorStep3();
void ApplyProcessorStep4();

void PrepareChipsetGpio();
void PrepareMemoryPlatform();

// The QuickPath stage: builds the block and either returns, resets the
// platform or stops.
void QpiStageMain(HostParm& block);

// The start-up path after cache-as-RAM exists: election on the first pass,
// readiness on later ones. Returns only on the SBSP; every other processor
// halts or parks.
void StartupPath();

}  // namespace sillet
