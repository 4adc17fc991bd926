// The listed nodes interleaved in 1 GB steps: each round takes the nodes
// with free memory (a power of two of them, largest first) and maps an
// equal share of each.
#include "../MrcAssert.h"
#include "SadTable.h"

namespace sillet {

namespace {

inline constexpr u32 kMaxCommonGb = 256;
inline constexpr u8 kTolmForGbSteps = 2;

}  // namespace

MapStatus InterleaveNodesGb(SystemMemory& map, const NodeList& list, u8 attr, u16 amountGb, u8 tolmGb) {
  u32 q = map.SadCount;
  u32 base = NextSadBaseGb(map);
  const u32 listed = ListedCount(list);
  for (u32 i = 0; i < listed; ++i) {
    if (list[i] >= MAX_MEMORY_NODES) return MRC_FATAL_INTERLEAVE;
    NodeMemory& node = map.Node[list[i]];
    if (node.Base == kNodeBaseUnplaced) node.Base = static_cast<s32>(base);
  }
  if (listed == 8 && tolmGb != kTolmForGbSteps) return InterleaveNodes256M(map, list, attr, amountGb, tolmGb);

  u32 remaining = amountGb == kWholeUsableMemory ? map.UsableMemory : amountGb;
  u32 eid = 0;
  while (remaining > 0) {
    Candidate set[MAX_MEMORY_NODES];
    const u32 count = GatherCandidates(map, list, listed, true, set);
    if (count == 0) return MRC_FATAL_INTERLEAVE;
    const u32 n = PowerOfTwoFloor(count);
    u32 common = set[0].free;
    if (n > 1) {
      for (u32 i = 0; i < n; ++i) {
        if (set[i].free < common) common = set[i].free;
      }
      if (common > kMaxCommonGb) common = kMaxCommonGb;
    }
    u8 ids[MAX_MEMORY_NODES];
    for (u32 i = 0; i < n; ++i) {
      NodeMemory& node = map.Node[set[i].node];
      node.Used = static_cast<u16>(node.Used + common);
      ids[i] = node.NodeId;
    }
    u32 total = common * n;
    if (total > remaining) total = remaining;
    remaining -= total;
    while (total > 0) {
      if (q >= kSadEntryLimit) {
        // The table is full: what is not mapped is given up.
        map.UsableMemory = static_cast<u16>(map.UsableMemory - (remaining + total));
        return kMapOk;
      }
      const u16 size = CutAtTolm(base, total, tolmGb);
      // Every member must take the same whole number of 256 MB units.
      if ((static_cast<u32>(size) * 4) % n != 0) return MRC_FATAL_INTERLEAVE;
      const u32 share = static_cast<u32>(size) * 4 / n;
      total -= size;
      MapStatus status =
          WriteInterleavedEntry(map.Sad[q], static_cast<u8>(eid), attr, ids, n, share, size, base);
      if (status != kMapOk) return status;
      status = BuildCandidateTads(map, set, n, attr, base, share);
      if (status != kMapOk) return status;
      base += size;
      ++q;
      ++eid;
      SkipTolmHole(map, q, eid, base, tolmGb);
      map.SadCount = static_cast<u8>(q);
      if (q >= kSadEntryLimit) {
        map.UsableMemory = static_cast<u16>(map.UsableMemory - (remaining + total));
        return kMapOk;
      }
    }
  }
  return kMapOk;
}

}  // namespace sillet
