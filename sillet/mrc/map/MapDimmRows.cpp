// The DIMM mappers of every branch in the list, and what each mapper of a
// gathered node then holds.
#include "Interleave.h"
#include "MemoryInstall.h"

namespace sillet {

void MapDimmRows(SystemMemory& map, MhubDiscoveryList& list, const MemSetup& setup, u32 sparingMap) {
  const u32 hubs = list.NumOfHubs < kMaxHubs ? list.NumOfHubs : kMaxHubs;
  for (u32 h = 0; h < hubs; ++h) {
    const HubRecord& hub = list.Hub[h];
    if (hub.HubId >= MAX_MEMORY_NODES / 2) continue;
    const u32 branches = hub.NumOfBr < kBranchesPerHub ? hub.NumOfBr : kBranchesPerHub;
    for (u32 b = 0; b < branches; ++b) {
      const u32 n = hub.HubId * 2u + b;
      const u8 spareField = static_cast<u8>((sparingMap >> (4 * n)) & 0xF);
      BuildBranchMappers(list, h, b, setup, spareField);

      const BranchRecord& record = hub.Branch[b];
      NodeMemory& node = map.Node[n];
      node.MapCount = record.MapCount;
      for (u32 r = 0; r < kNodeDimmRows; ++r) {
        if (node.Row[r].Valid == 0) break;
        node.Row[r].Mapper = record.DimmRow[r].Mapper;
      }
      ComputeNodeMapSizes(node, setup.Node[n].SpareMode);
    }
  }
}

}  // namespace sillet
