// The install step. The map build works on the discovery list and marks
// it as it goes (mapper counts, each row's mapper, rows that fit no
// mapper), but those marks are the build's own: the list handed to the
// host firmware shows the rows as they were discovered. A second copy of
// the list (38,631 bytes) does not fit the cache-as-RAM stack beside the
// list, the map and the Host, so the build runs on the list itself and
// puts back the few bytes it marks before returning.
#include "../../frame/Access.h"
#include "../../frame/Print.h"
#include "../../frame/Registers.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "MemoryInstall.h"

namespace sillet {

namespace {

// Every byte of the list that the map build may write.
struct ListMarks {
  u8 MapCount[kMaxHubs][kBranchesPerHub];
  struct {
    u8 Failed, FailureType, Mapper;
  } Row[kMaxHubs][kBranchesPerHub][kDimmRowsPerBranch];
};

void SaveMarks(const MhubDiscoveryList& list, ListMarks& marks) {
  for (u32 h = 0; h < kMaxHubs; ++h) {
    for (u32 b = 0; b < kBranchesPerHub; ++b) {
      const BranchRecord& branch = list.Hub[h].Branch[b];
      marks.MapCount[h][b] = branch.MapCount;
      for (u32 r = 0; r < kDimmRowsPerBranch; ++r) {
        marks.Row[h][b][r].Failed = branch.DimmRow[r].Failed;
        marks.Row[h][b][r].FailureType = branch.DimmRow[r].FailureType;
        marks.Row[h][b][r].Mapper = branch.DimmRow[r].Mapper;
      }
    }
  }
}

void RestoreMarks(MhubDiscoveryList& list, const ListMarks& marks) {
  for (u32 h = 0; h < kMaxHubs; ++h) {
    for (u32 b = 0; b < kBranchesPerHub; ++b) {
      BranchRecord& branch = list.Hub[h].Branch[b];
      branch.MapCount = marks.MapCount[h][b];
      for (u32 r = 0; r < kDimmRowsPerBranch; ++r) {
        branch.DimmRow[r].Failed = marks.Row[h][b][r].Failed;
        branch.DimmRow[r].FailureType = marks.Row[h][b][r].FailureType;
        branch.DimmRow[r].Mapper = marks.Row[h][b][r].Mapper;
      }
    }
  }
}

void CopySetup(SystemMemory& map, const MemSetup& setup) {
  __builtin_memcpy(map.SetupCopy, &setup, kMemSetupSize);
}

}  // namespace

u32 FbdMemoryInstall(Host&, SystemMemory& map, MemSetup& setup) {
  TraceMessage(kTraceInstall, "\n---------------------- Install Memory -----------------------\n");
  TraceMessage(kTraceInstall, "MRC - FbdMemoryInstall[START]\n");
  MemCheckpoint(GetSbspSocketId(), 0, kCheckpointMemoryInstall, Tag('M', 'I', 'n', '6'));
  CopySetup(map, setup);

  TraceMessage(kTraceInstall, "MRC - GET A LIST OF MEMORY HUBS\n");
  if (setup.DiscoveryListAddress == 0) {
    TraceMessage(kTraceMapError, "MRC - ERROR: no memory hub list to install from\n");
    return MRC_STRUCTURE_FAILURE;
  }
  MhubDiscoveryList& list = *static_cast<MhubDiscoveryList*>(PointerTo(setup.DiscoveryListAddress));
  ListMarks marks;
  SaveMarks(list, marks);
  PrintMemoryHubList(list);

  TraceMessage(kTraceInstall, "MRC - DO MEMORY INTERLEAVE\n");
  DoMemoryInterleave(list, map, setup);
  RestoreMarks(list, marks);

  TraceMessage(kTraceInstall, "MRC - FbdMemoryInstall[END]\n");
  CopySetup(map, setup);
  return 0;
}

}  // namespace sillet
