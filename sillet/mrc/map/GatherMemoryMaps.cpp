// Gathering: one node record per working branch of the discovery list,
// with its DIMM rows, sizes and the system totals.
#include "../../frame/Fatal.h"
#include "../../frame/Print.h"
#include "../MrcAssert.h"
#include "MemoryInstall.h"

namespace sillet {

namespace {

// Row size in GB: every enabled rank at the size of the last enabled one.
u16 RowSizeGb(const DimmRowRecord& row) {
  u32 enabled = 0, rankSize = 0;
  for (u32 r = 0; r < 4; ++r) {
    if (row.Rank[r].Enabled == 0) continue;
    ++enabled;
    rankSize = row.Rank[r].RankSize;
  }
  // Every enabled rank counts at the last enabled rank's size, and dividing by 4 turns the result
  // into GB; two enabled ranks of size 8 give 2 * 8 / 4 = 4.
  return static_cast<u16>(enabled * rankSize / 4);
}

u8 Smaller(u8 a, u8 b) { return a < b ? a : b; }

void GatherBranch(SystemMemory& map, const BranchRecord& branch, u8 socket, u8 b, u8 legacySocket) {
  // Node index is socket*2 + branch; socket 3, branch 1 is node 7.
  const u32 n = socket * 2u + b;
  NodeMemory& node = map.Node[n];
  node.Frequency = branch.Frequency;
  node.MbType = branch.MbType;
  node.MbRevision = branch.MbRevision;
  node.BranchConfig = branch.BranchConfig;
  node.NodeId = NodeIdOf(n);
  node.LegacySocket = socket == legacySocket ? 1 : 0;
  node.Excluded = 0;
  node.Usable = 0;
  node.Total = 0;
  node.MapCount = branch.MapCount;

  // The minima start at 0xFF in GatherNodeMemory, so the first gathered branch sets them.
  map.MinCpuStepping = Smaller(map.MinCpuStepping, branch.CpuStepping);
  map.Constant24D4 = 2;
  map.MinMbRevision = Smaller(map.MinMbRevision, node.MbRevision);
  // MbType and CpuType keep the values of the last branch gathered.
  map.MbType = node.MbType;
  map.CpuType = branch.CpuType;

  for (u32 r = 0; r < kNodeDimmRows; ++r) {
    const DimmRowRecord& found = branch.DimmRow[r];
    // Rows are read in order, and the first invalid row ends the list; later rows are not read.
    if (found.Valid == 0) break;
    DimmRowMap& row = node.Row[r];
    row.RowNumber = found.DimmRowNumber;
    row.Failed = found.Failed;
    row.FailedCopy = found.Failed;
    row.Geometry[0] = found.Spd[0].Addressing;
    row.Geometry[1] = found.Spd[0].Organisation;
    row.Geometry[2] = found.Spd[1].Addressing;
    row.Geometry[3] = found.Spd[1].Organisation;
    row.Valid = found.Valid;
    row.Mapper = found.Mapper;
    // A failed row is marked never mapped from the start.
    row.MapState = found.Failed != 0 ? kRowNeverMapped : kRowUnmapped;
    row.SizeGb = RowSizeGb(found);
    node.Total = static_cast<u16>(node.Total + row.SizeGb);
    // Failed rows count in Total and FailedMemory but not in Usable.
    if (found.Failed == 0) {
      node.Usable = static_cast<u16>(node.Usable + row.SizeGb);
      // Only mapper indexes below kMaxMappers get sizes; MapFree is recomputed from the running
      // MapSize as four times its value.
      if (row.Mapper < kMaxMappers) {
        node.MapSize[row.Mapper] = static_cast<u16>(node.MapSize[row.Mapper] + row.SizeGb);
        node.MapFree[row.Mapper] = static_cast<u16>(node.MapSize[row.Mapper] * 4);
      }
    } else {
      map.FailedMemory = static_cast<u16>(map.FailedMemory + row.SizeGb);
    }
  }
  // Node totals are added to the system totals once all of its rows are summed.
  map.TotalMemory = static_cast<u16>(map.TotalMemory + node.Total);
  map.UsableMemory = static_cast<u16>(map.UsableMemory + node.Usable);
}

void TraceGatheredMap(const SystemMemory& map) {
  u32 sockets = 0;
  for (u32 s = 0; s < MAX_MEMORY_NODES / 2; ++s) {
    // A socket counts as populated when either of its two nodes has memory.
    if (map.Node[2 * s].Total != 0 || map.Node[2 * s + 1].Total != 0) ++sockets;
  }
  TraceMessage(kTraceMap, "MRC - Number of sockets populated with memory = %d:\n", sockets);
  TraceMessage(kTraceMap, "MRC - Total system memory size = %d GB\n", map.TotalMemory);
  TraceMessage(kTraceMap, "MRC - Total system memory size for use = %d GB\n", map.UsableMemory);
  for (u32 n = 0; n < MAX_MEMORY_NODES; ++n) {
    const NodeMemory& node = map.Node[n];
    // Nodes with NodeId 0 are skipped.
    if (node.NodeId == 0) continue;
    TraceMessage(kTraceMap, "MRC - SMap->NodeMemory[%d] = NodeID[%02x(Skt%dBr%d)]:\n", n, node.NodeId, n / 2, n & 1);
    TraceMessage(kTraceMap, "MRC - Total memory size for this node = %d GB\n", node.Total);
    TraceMessage(kTraceMap, "MRC - Available memory size for use = %d GB\n", node.Usable);
    for (u32 r = 0; r < kNodeDimmRows; ++r) {
      const DimmRowMap& row = node.Row[r];
      if (row.Valid == 0) {
        TraceMessage(kTraceMap, "MRC - DIMM[%d] is Invalid \n", r);
        continue;
      }
      TraceMessage(kTraceMap, "MRC - DIMM[%d] Row Number = %d \n", r, row.RowNumber);
      TraceMessage(kTraceMap, "MRC - DIMM[%d] Size in GB = %d \n", r, row.SizeGb);
      TraceMessage(kTraceMap, "MRC - DIMM[%d] Pass/Fail (Pass = 0) = %x \n", r, row.Failed);
    }
  }
}

}  // namespace

void GatherNodeMemory(SystemMemory& map, const MhubDiscoveryList& list, u8 legacySocket) {
  map.MinCpuStepping = 0xFF;
  map.MinMbRevision = 0xFF;
  // Counts are clamped to the array bounds, so a larger count never indexes past the list.
  const u32 hubs = list.NumOfHubs < kMaxHubs ? list.NumOfHubs : kMaxHubs;
  for (u32 h = 0; h < hubs; ++h) {
    const HubRecord& hub = list.Hub[h];
    // A socket id the map has no nodes for is not memory of this system.
    if (hub.HubId >= MAX_MEMORY_NODES / 2) continue;
    const u32 branches = hub.NumOfBr < kBranchesPerHub ? hub.NumOfBr : kBranchesPerHub;
    for (u32 b = 0; b < branches; ++b) {
      // A branch with nonzero Status adds nothing to the map.
      if (hub.Branch[b].Status != 0) continue;
      GatherBranch(map, hub.Branch[b], hub.HubId, static_cast<u8>(b), legacySocket);
    }
  }
}

u32 GatherMemoryMaps(SystemMemory& map, const MhubDiscoveryList& list, u8 legacySocket) {
  GatherNodeMemory(map, list, legacySocket);
  // No memory after gathering is reported and raised as the fatal no-memory error.
  if (map.TotalMemory == 0) {
    TraceMessage(kTraceMapError, "MRC - BUG detected in GatherMemoryMaps()\n");
    TraceMessage(kTraceMapError, "BIOS - System Total Memory == 0\n");
    ReportNoMemory();
    AssertOnError(MRC_FATAL_NO_MEMORY);
  }
  TraceGatheredMap(map);
  return 0;
}

}  // namespace sillet
