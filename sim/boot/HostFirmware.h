// A stand-in for the host firmware around the module, on the host fibers.
//
// Every pass after a reset runs the start-up path on each socket's
// bootstrap processor. On the processor it elects, the host calls
// ModuleEntry(0, block), again after each reset, until mode 0 returns;
// then ModuleEntry(1, block) with the block it kept, and at the end it
// ends the parked processors' loops (command -1) and returns.
//
// The other way the host can use the module is the start-up path's own
// call ModuleEntry(0x20000): StartupOnlyEntry runs that.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "fiber/FiberBackend.h"

namespace sim::boot {

constexpr std::size_t kHostParmSize = 2965;

// One pass that reached the entry: the path the SBSP's socket information
// register selects (8 first pass, 4 after a speed reset, 2 full pass).
struct PassRecord {
  int pass = 0;          // the machine's pass number (1 = after power-on)
  int sbsp_cpu = -1;
  u32 socket_info = 0;   // the SBSP's SocketInfoRegister when mode 0 was called
  u8 path = 0;
  bool mode0_returned = false;
};

struct BootRecord {
  // Tests of the driver alone: each socket's branch work in mode 1 is
  // replaced by a scripted record of working memory instead of the real
  // stages on the board's DIMMs.
  bool scripted_memory = false;
  int sbsp_cpu = -1;             // the elected processor of the last pass
  int mode0_calls = 0;           // one per pass that reached the entry
  int mode0_returns = 0;
  bool mode1_returned = false;
  u32 mode1_result = 0;
  std::array<u8, kHostParmSize> block{};  // as the host kept it after mode 0
  std::vector<int> parked_sockets;        // sockets sent command -1 at the end
  // Sockets whose processor had already halted when the host came to end
  // the parked loops (the memory stage sent them -1 itself): not sent again.
  std::vector<int> halted_before_end;
  std::vector<PassRecord> passes;         // every pass whose SBSP called mode 0
  // What the board holds at 0x0010BCB8 after the run (filled by whoever
  // inspects the run, e.g. the runner; empty until then).
  std::vector<u8> saved_block;
};

// "8:06 2": the path of every recorded pass, with ":xx" the value written to
// port 0xCF9 when a reset ended that pass; a pass without one returned (or
// stopped).
std::string PassSequence(const BootRecord& record, const Machine& machine);

// Test probe, not platform behaviour: reads of the elected processor's
// DebugMaskRegister (0x4D8) show bit 24, so the QuickPath fatal stop's
// detail line (file, line, condition) reaches the serial port although the
// shipped debug level is 0.
void InstallDebugMaskProbe(Machine& machine);

// The host firmware's boot flow; `record` must outlive the run.
FiberBackend::Entry HostFirmwareEntry(BootRecord& record);
// The start-up path followed by its own call of the entry.
FiberBackend::Entry StartupOnlyEntry();

}  // namespace sim::boot
