// The status of every branch the discovery list holds, on the trace
// channel: its status text, its warnings and, for a working branch, its
// memory and DIMM rows as the node memory map has them.
#include "../../frame/Print.h"
#include "../MrcStatus.h"
#include "Output.h"

namespace sillet {

namespace {

constexpr u32 kSeparatorLength = 60;

void PrintSeparator() {
  char line[kSeparatorLength + 2];
  for (u32 i = 0; i < kSeparatorLength; ++i) line[i] = '-';
  line[kSeparatorLength] = '\n';
  line[kSeparatorLength + 1] = 0;
  TraceMessage(kTraceStatus, line);
}

void PrintNodeMemory(const NodeMemory& node, u32 socket, u32 branch) {
  TraceMessage(kTraceStatus, "MRC - Socket%d Branch%d Total Memory - %dGB\n", socket, branch, node.Usable);
  TraceMessage(kTraceStatus, "MRC - Socket%d Branch%d Dimm Configuration\n", socket, branch);
  for (u32 k = 0; k < kNodeDimmRows; ++k) {
    const DimmRowMap& row = node.Row[k];
    if (row.Valid == 0) continue;
    TraceMessage(kTraceStatus, "-SMI Chnl0 and Chnl1,DdrChnl%d,Dimm%d,NumRanks-%d,Size-%dGB\n", row.RowNumber & 1,
                 row.RowNumber >> 1, (row.Geometry[1] >> 3) & 7, row.SizeGb / 2);
  }
}

}  // namespace

void PrintStatusPerBranch(const MhubDiscoveryList& list, const SystemMemory* smap) {
  TraceMessage(kTraceStatus, "***************STATUS PER MEMORY BRANCH START***************\n");
  const u32 hubs = list.NumOfHubs < kMaxHubs ? list.NumOfHubs : kMaxHubs;
  for (u32 h = 0; h < hubs; ++h) {
    const HubRecord& hub = list.Hub[h];
    const u32 branches = hub.NumOfBr < kBranchesPerHub ? hub.NumOfBr : kBranchesPerHub;
    for (u32 b = 0; b < branches; ++b) {
      const BranchRecord& branch = hub.Branch[b];
      const u32 socket = hub.HubId;
      const u32 id = branch.BranchId;
      PrintSeparator();
      TraceMessage(kTraceStatus, "MRC - Socket%d Branch%d Status - ", socket, id);
      if (const char* text = StatusText(branch.Status)) TraceMessage(kTraceStatus, "%s\n", text);
      if (branch.Warnings.Count != 0) PrintWarningLog(branch.Warnings);
      // Before the memory map exists (the early stops) there is no node
      // memory to show.
      const u32 node = socket * 2 + id;
      if (branch.Status == MRC_SUCCESS && smap != nullptr && node < MAX_MEMORY_NODES)
        PrintNodeMemory(smap->Node[node], socket, id);
      PrintSeparator();
    }
  }
  TraceMessage(kTraceStatus, "****************STATUS PER MEMORY BRANCH END****************\n");
}

}  // namespace sillet
