// Truth checks of DIMM discovery, after a boot that reached it: which DIMMs
// each branch uses and what it records about them, the DDR clock it chose,
// the SPD EEPROMs left unchanged, and the SMBus traffic. Truth comes from
// the description (the DIMMs, their SPD bytes and their faults) and the
// model's record of the run; the discovery list is read by its offsets
// (DiscoveryList.h). Each check returns what is wrong (empty: passed).
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "DiscoveryList.h"
#include "model/memory/MemoryDesc.h"
#include "model/memory/MemorySystem.h"

namespace sim {

class Machine;

// What the boot asked of discovery, besides the DIMMs.
struct DiscoveryOptions {
  // Second-option bit 6: SPD CRC check and the SPD write-protect test.
  bool spd_check_and_protect = false;
  int cpu_type = 2;  // 1 = model 14 processor, 2 = model 15 processor
  int mb_type = 2;   // memory buffer type of the branches (1 or 2)
};

// ---------------------------------------------------- expected outcomes

// Warning codes of DIMM discovery.
constexpr u16 kWarnDimmUnusable = 1, kWarnLockstep = 2, kWarnSetupDisable = 3, kWarnNotRegistered = 16,
              kWarnMoreRanksInSlot1 = 17, kWarnSlot0Missing = 23, kWarnSpdCrc = 24, kWarnX4OnMb1 = 48,
              kWarnX4OnModel14 = 49, kWarnX4OnBoth = 50;
// Failure types.
constexpr u8 kFailInvalid = 1, kFailLockstep = 2, kFailSetup = 3, kFailSpdCrc = 6;

// What one DIMM is, judged from its description alone (its SPD as the
// firmware can read it, and its faults).
enum class DimmVerdict {
  Empty,          // no DIMM, or its SPD never answers twice in a row: an empty slot, no warning
  Good,           // accepted and compatible
  RawCard,        // raw card not supported: warning 1, still used
  NotRegistered,  // module type not 1: warning 16, the branch fails 0x4019
  Invalid,        // device type, ranks, bus width, time base or tCKmin: warning 1, type 1
  NoTechnology,   // no entry of the technology table: warning 1, type 1
  X4On4Gbit,      // 4 Gbit x4 on buffer type 1 or a model 14 processor: warning 48/49/50, type 1
  CrcMismatch,    // (only when asked) warning 24, whole DDR channel type 6
  TooSlow,        // tCKmin 21-30: accepted, then the branch fails 0x4011
};
const char* dimm_verdict_name(DimmVerdict v);

struct DimmExpect {
  DimmVerdict verdict = DimmVerdict::Empty;
  u16 warning = 0;       // the warning it causes (0: none)
  u8 failure_type = 0;   // the failure type it gets itself (0: none)
  int tech = -1;         // technology table index (compatible DIMMs)
  int ranks = 0;
  int rank_size = 0;     // one DIMM's rank, 256 MB units
  u32 tck_min_mtb = 0;   // in 1/8 ns, rounded up
};
DimmExpect expected_dimm(const DimmDesc& dimm, const DiscoveryOptions& options);

struct RowExpect {
  enum class Outcome { Empty, Used, Failed };
  Outcome outcome = Outcome::Empty;
  u8 failure_type = 0;
  bool counted = false;  // Failed: a counted row (ranks enabled), not an appended failed-slot entry
  int ranks = 0;
  int rank_size = 0;     // the lockstep pair's rank, 256 MB units
};

struct BranchExpect {
  std::array<RowExpect, 4> rows{};    // by row number, DDR channel + 2 x slot
  std::map<u16, int> warnings;        // warning code -> how often
  u32 status = 0;                     // discovery's status; 0 when it lets the branch go on
  bool record_filled = true;          // rows and warnings reach the branch record
  bool any_dimm = false;              // a DIMM answers on the branch
};
// What discovery decides for one branch, from the description.
BranchExpect expected_branch(const MemoryDesc& desc, int socket, int branch, const DiscoveryOptions& options);

// ---------------------------------------------------------- the checks

// Every good pair is a valid, not failed row of its branch record with its
// true rank count and pair rank size, its organisation and addressing
// bytes and the identification bytes of the EEPROMs; every rejected DIMM's
// row carries the expected failure type, its warning is in the log (with
// the branch's socket and branch in the location), no other discovery
// warning is; the branch status is discovery's when discovery fails, and
// none of discovery's failures (0x4005, 0x4016, 0x4019, 0x400B) when it
// passes.
std::vector<std::string> check_dimm_discovery(const MemoryDesc& desc, const DiscoveryListBytes& list, int socket,
                                              const DiscoveryOptions& options);

// Clock periods of the DDR frequency indexes 0-4, in 1/8 ns.
constexpr std::array<u32, 5> kDdrTck = {20, 16, 15, 12, 10};
// The frequency index of every branch that uses DIMMs is a known one and
// its clock period is no shorter than any used DIMM's tCKmin.
std::vector<std::string> check_dimm_clock(const MemoryDesc& desc, const DiscoveryListBytes& list, int socket,
                                          const DiscoveryOptions& options);

// No SPD byte changed (byte 59 and the CRC included), and write protect
// set only where the write-protect test was asked for on a writable part.
std::vector<std::string> check_spd_unchanged(const MemorySystem& memory, const DiscoveryOptions& options);

// The SMBus log: no transaction to an empty slot (SPD, its write-protect
// alias or its thermal sensor) except reads of byte 2 (presence, at most
// twice in a row: the read and its retry) and of byte 12 (the frequency
// and voltage sync reads it from every slot once); no write except the
// byte-59 test when asked; no transaction while the BMC owns the bus.
std::vector<std::string> check_smbus_log(const MemorySystem& memory, const DiscoveryOptions& options);

// The common timings one branch chose, as clock counts by name ("nCL",
// "nRCD", ..., "CWL", "nREFI"), by (socket, branch).
using BranchTimings = std::map<std::string, u32>;
using ChosenTimings = std::map<std::pair<int, int>, BranchTimings>;
// Read from the firmware's trace lines ("MRC - Common tCL/nCL = 0078/0006"),
// which only runs on the host fibers keep.
ChosenTimings common_timings_from_trace(const Machine& m);
// Every working branch's chosen counts times its tCK against every used
// DIMM's truth: the CAS latency in the DIMM's set with CL x tCK >= tAA, and
// n x tCK >= tRCD, tRP, tRAS, tRC, tWR, tWTR, tRTP, tRRD, tRFC.
std::vector<std::string> check_common_timings(const MemoryDesc& desc, const DiscoveryListBytes& list,
                                              const ChosenTimings& chosen);

}  // namespace sim
