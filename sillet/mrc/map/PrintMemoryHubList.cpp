// The discovery list as the install step found it, on the trace channel.
#include "../../frame/Print.h"
#include "MemoryInstall.h"

namespace sillet {

namespace {

// Each string ends in its own newline and finishes the line that 315 leaves open. Codes above 2
// print the error text instead of a rate.
const char* FrequencyText(u8 code) {
  switch (code) {
    case 0: return "4.8GT/s\n";
    case 1: return "5.86GT/s\n";
    case 2: return "6.4GT/s\n";
    default: return "ERROR: Unsupported value in FbdFreq\n";
  }
}

// FailureType is printed only for a failed row, and rank lines only for enabled ranks; a row with
// no enabled rank shows its header fields alone.
void PrintRow(const DimmRowRecord& row, u32 k) {
  TraceMessage(kTraceHubList, "DIMM[%d].Valid = %d\n", k, row.Valid);
  TraceMessage(kTraceHubList, "DIMM[%d].Failed = %d\n", k, row.Failed);
  if (row.Failed != 0) TraceMessage(kTraceHubList, "DIMM[%d].FailureType = %d\n", k, row.FailureType);
  TraceMessage(kTraceHubList, "DIMM[%d].DeviceVendorId = 0x%08x\n", k, row.DeviceVendorId);
  TraceMessage(kTraceHubList, "DIMM[%d].RevisionId = %d\n", k, row.RevisionId);
  TraceMessage(kTraceHubList, "DIMM[%d].DimmRowNumber = %d\n", k, row.DimmRowNumber);
  TraceMessage(kTraceHubList, "DIMM[%d].SpdDataAddress on Channel 0 = 0x%02x\n", k, row.Spd[0].Addressing);
  TraceMessage(kTraceHubList, "DIMM[%d].SpdModuleOrg on Channel 0 = 0x%02x\n", k, row.Spd[0].Organisation);
  TraceMessage(kTraceHubList, "DIMM[%d].SpdDataAddress on Channel 1 = 0x%02x\n", k, row.Spd[1].Addressing);
  TraceMessage(kTraceHubList, "DIMM[%d].SpdModuleOrg on Channel 1 = 0x%02x\n", k, row.Spd[1].Organisation);
  for (u32 r = 0; r < 4; ++r) {
    if (row.Rank[r].Enabled == 0) continue;
    TraceMessage(kTraceHubList, "DIMM[%d].Rank %d Enabled = %d\n", k, r, row.Rank[r].Enabled);
    TraceMessage(kTraceHubList, "DIMM[%d].Rank %d RankSize = %d in 256MB units\n", k, r, row.Rank[r].RankSize);
  }
}

// Each branch holds eight logs, indexed 2 × 2 × 2, and each is printed record by record.
void PrintSelfTestLogs(const BranchRecord& branch) {
  for (u32 c = 0; c < 2; ++c) {
    for (u32 d = 0; d < 2; ++d) {
      for (u32 s = 0; s < 2; ++s) {
        const MemBistErrorLog& log = branch.MemBistLog[c][d][s];
        // A stored Count above 4 prints only the four records the log holds.
        const u32 count = log.Count < 4 ? log.Count : 4;
        for (u32 i = 0; i < count; ++i) {
          const MemBistErrorRecord& e = log.Record[i];
          TraceMessage(kTraceHubList, "\nMemBistErrorRecord\n");
          TraceMessage(kTraceHubList, "DimmNumber=%d\n", e.DimmNumber);
          TraceMessage(kTraceHubList, "RankNumber=%d\n", e.RankNumber);
          TraceMessage(kTraceHubList, "Bank=%x\n", e.Bank);
          TraceMessage(kTraceHubList, "Row=%x\n", e.Row);
          TraceMessage(kTraceHubList, "Column=%x\n", e.Column);
          TraceMessage(kTraceHubList, "ByteLane=%x\n", e.ByteLane);
          TraceMessage(kTraceHubList, "Timeout=%d\n", e.Timeout);
        }
      }
    }
  }
}

}  // namespace

void PrintMemoryHubList(const MhubDiscoveryList& list) {
  TraceMessage(kTraceHubList, "Memory Disc List:\n");
  TraceMessage(kTraceHubList, "MFbdInitMode = %d\n", list.FbdInitMode);
  TraceMessage(kTraceHubList, "NumOfHubs = %d\n", list.NumOfHubs);
  // NumOfHubs is printed as stored, but only up to kMaxHubs records are walked, so an oversized
  // count never reads past the array.
  const u32 hubs = list.NumOfHubs < kMaxHubs ? list.NumOfHubs : kMaxHubs;
  for (u32 h = 0; h < hubs; ++h) {
    const HubRecord& hub = list.Hub[h];
    TraceMessage(kTraceHubList, "Memory Disc on MHUB[%d] Info:\n", h);
    TraceMessage(kTraceHubList, "HubId = %d\n", hub.HubId);
    TraceMessage(kTraceHubList, "Status = %08x\n", hub.Status);
    TraceMessage(kTraceHubList, "NumOfBr = %d\n", hub.NumOfBr);
    // Same clamp on branches: NumOfBr is printed raw and capped at kBranchesPerHub for the walk.
    const u32 branches = hub.NumOfBr < kBranchesPerHub ? hub.NumOfBr : kBranchesPerHub;
    for (u32 b = 0; b < branches; ++b) {
      const BranchRecord& branch = hub.Branch[b];
      TraceMessage(kTraceHubList, "Memory Branch Disc[%d] Info:\n", b);
      TraceMessage(kTraceHubList, "BranchId = %d\n", branch.BranchId);
      TraceMessage(kTraceHubList, "Frequency = %d -> ", branch.Frequency);
      // The text is passed as the format string itself, which works because none of the texts
      // contains a conversion.
      TraceMessage(kTraceHubList, FrequencyText(branch.Frequency));
      TraceMessage(kTraceHubList, "Status = %08x\n", branch.Status);
      TraceMessage(kTraceHubList, "NumOfDimms = %d\n", branch.NumOfDimms);
      // Rows are capped at kDimmRowsPerBranch for the walk.
      const u32 rows = branch.NumOfDimms < kDimmRowsPerBranch ? branch.NumOfDimms : kDimmRowsPerBranch;
      for (u32 k = 0; k < rows; ++k) PrintRow(branch.DimmRow[k], k);
      // Self-test logs are printed for every walked branch, even one with no rows.
      PrintSelfTestLogs(branch);
    }
  }
}

}  // namespace sillet
