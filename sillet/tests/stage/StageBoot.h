// Fixture of the stage scenario table (ScenarioTable.cpp): one row is one
// boot of a platform description from sim/platforms, with JSON fault
// patches, through the host-firmware stand-in; the row says which passes
// and resets must happen and how the boot must end. After every boot that
// ends well, the registered truth checks judge the machine against the
// description.
//
// Adding a truth check: in a .cpp file of this folder,
//   static stage_test::RegisterCheck reg("decoders", [](const StageRun& run) {
//     std::vector<std::string> problems;  ...  return problems;
//   });
// It runs after every successful row (return nothing for rows it does not
// concern, e.g. when run.fabric is null).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boot/HostFirmware.h"
#include "checks/FabricChecks.h"
#include "checks/HostParmBlock.h"
#include "fiber/FiberBackend.h"
#include "model/Machine.h"
#include "model/Platform.h"
#include "model/fabric/Fabric.h"

namespace stage_test {

using namespace sim;

// ------------------------------------------------------------- table rows
struct Row {
  const char* name;      // test name: letters, digits, underscores
  const char* platform;  // description in sim/platforms, without ".json"
  // Changes to the description: a JSON object is a merge patch (RFC 7386:
  // objects merge, anything else replaces), a JSON array is a JSON Patch
  // (RFC 6902: {"op": "replace", "path": "/fabric/links/0/up", "value": false}).
  // "" changes nothing.
  const char* patch;
  // The passes whose SBSP called mode 0, each as its boot path (8, 4, 2),
  // followed by ":xx" (hex) when a write of xx to port 0xCF9 ended it:
  // "8:06 2" = first pass reset with 0x06, full pass returned (or stopped).
  const char* passes;
  // "ok": mode 0 returned once and mode 1 finished. Otherwise the fatal
  // stop: "<source> <line>", and the progress code ("QE02") when the stop
  // emits one: "QpiMain 1674 QE02"; the same stop in mode 1, after mode 0
  // returned once: "mode1 QpiLib 2070"; or the memory stage's stop with
  // its tag on port 0xE8: "mem MNoM".
  const char* outcome;
  // Warning codes in the kept block, in log order ("3 3 4"); "" none; "*"
  // not checked.
  const char* warnings;
  // nullptr, or why the row cannot run yet (it is skipped with that text).
  const char* disabled = nullptr;
  // nullptr, or the status of each listed branch in the discovery list
  // (hex), "!" when its failure bit (socket uncore 0x8C4, bit 16 + branch)
  // must be set: "S0B0=0 S0B1=4019! S1B0=4016". Every other branch's
  // failure bit must be clear.
  const char* branches = nullptr;
};

inline void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// Every row of the table (ScenarioTable.cpp), for other runners of them.
std::vector<Row> ScenarioRows();

// Processor back-end a row runs on. The emulator runs the real image; it
// needs its own host-firmware flow (EmuBoot below).
enum class Backend { Fiber, Emu };

// ------------------------------------------------------------ a boot run
struct StageRun {
  const Row* row = nullptr;
  std::unique_ptr<Machine> machine;
  boot::BootRecord record;
  RunOutcome outcome = RunOutcome::Running;
  const Fabric* fabric = nullptr;     // null without a fabric
  int sbsp_socket = -1;
  // The block as the host kept it after mode 0 (valid when mode 0
  // returned), read by its offsets.
  HostParmBytes block() const { return HostParmBytes(record.block); }
  u32 csr(int socket, u16 offset) const;   // the model's register, no access
};

// The processor model the stage finds on a socket, from the description's
// signature (CPUID 1 bits 7-4): 14, 15, or 0 for any other model.
int CpuModelOf(const Platform& p, int socket);

// The description of a row, patched.
Platform LoadRowPlatform(const Row& row);
// Boots the row's platform to its end on the back-end.
StageRun BootRow(const Row& row, Backend backend = Backend::Fiber);

// Hook for the emulator back-end: runs the boot of `machine` and fills the
// record (passes, block); null until that back-end provides it.
using EmuBootHook = RunOutcome (*)(Machine& machine, boot::BootRecord& record);
EmuBootHook& EmuBoot();

// ------------------------------------------------------------ truth checks
using TruthCheck = std::vector<std::string> (*)(const StageRun& run);
struct NamedCheck {
  const char* name;
  TruthCheck check;
};
std::vector<NamedCheck>& TruthChecks();
struct RegisterCheck {
  RegisterCheck(const char* name, TruthCheck check) { TruthChecks().push_back({name, check}); }
};

// What the row expects against what happened; empty when it matches. The
// truth checks run only for rows whose outcome is "ok".
std::vector<std::string> CheckRow(const StageRun& run);

// Problems one per indented line, for a failure message.
std::string Lines(const std::vector<std::string>& problems);

// The common row test: skipped with its reason when the row is disabled,
// otherwise booted on the fibers and judged by CheckRow.
void ExpectRowBootsAsItSays(const Row& row);

}  // namespace stage_test
