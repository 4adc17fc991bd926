// Truth checks of what the full pass leaves in the host parameter block and
// in the registers it programs last: the topology copy (link words of every
// present socket), the coherence participant lists of every CPU, and the
// error snapshot against the values the description injected. Truth comes
// from the description and the model's registers; the block is read by
// its offsets (HostParmBlock.h). Each check returns what is wrong (empty:
// passed).
#pragma once

#include <string>
#include <vector>

#include "FabricChecks.h"
#include "HostParmBlock.h"
#include "model/Machine.h"

namespace sim {

// Link words of CpuTopology / IohResource equal the far ends of the links
// up at that end (peer id, type, port, attributes), invalid exactly for down
// links, with the dual-link exclusions; node words valid exactly for the
// present sockets, and the records of absent sockets empty.
std::vector<std::string> check_hostparm_topology(const FabricDesc& desc, const FabricTruth& t,
                                                 const HostParmBytes& block);

// Every present CPU's participant lists: 0xC4 the other present CPUs'
// utility boxes (bit 4s + 2), 0xC8 the legacy IOH (bit 4i), 0xCC / 0xD0 /
// 0xD4 every present IOH; 0xE8 the counts (CPUs - 1 in 11-6, IOHs in 17-12,
// 23-18, 29-24; on model 15 the CPUs in 5-0 and 0xD8 = 0xC4 | 0xC8).
std::vector<std::string> check_coherence_lists(const Machine& m, const FabricTruth& t, int legacy_ioh, int cpu_model);

struct SnapshotOptions {
  // The link check of the full pass wrote router link ports' +0x8C back
  // before the snapshot (platform register 7 below 16): those read 0 there.
  bool link_status_written_back = false;
  // The memory stage has run since: it programs slice 4's allocation
  // registers (0x6044-0x6054) and each branch's 0xC090/0xC268 (0xC890/
  // 0xCA68), so their values after are not the pass's.
  bool after_memory_stage = false;
  int cpu_model = 15;  // 14: only slices 0-7 are snapshot
};

// The values injected before the full pass ("errors", "ioh_errors") appear
// in the snapshot fields of present sockets; registers the pass clears
// (plain write of 0, or the write-back of write-1-to-clear status) read 0
// afterwards, registers written back as plain storage or left alone keep
// their value.
std::vector<std::string> check_error_snapshot(const Machine& m, const FabricTruth& t, const HostParmBytes& block,
                                              const SnapshotOptions& options);

}  // namespace sim
