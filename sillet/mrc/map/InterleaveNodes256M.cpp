// The listed nodes interleaved in 256 MB steps, each step bounded by the
// members' DIMM mapper boundaries (used for eight nodes, whose shares of a
// GB are not whole GB).
#include "../MrcAssert.h"
#include "SadTable.h"

namespace sillet {

namespace {

// A limit on each round's per-node step, in 256 MB units, so 256 GB.
inline constexpr u32 kStartCommon256 = 1024;

// MapFree of the node's first DIMM mapper that still has room; 0 with none.
u32 FirstMapperFree(const NodeMemory& node) {
  // Only the first MapCount mappers count, and never more than kMaxMappers.
  for (u32 m = 0; m < node.MapCount && m < kMaxMappers; ++m) {
    if (node.MapFree[m] != 0) return node.MapFree[m];
  }
  return 0;
}

// Multiplies Usable and Used of the listed nodes by 4 (GB to 256 MB units) or divides them by 4
// back. Interleave works on them only in between.
void ScaleListed(SystemMemory& map, const NodeList& list, u32 listed, bool up) {
  for (u32 i = 0; i < listed; ++i) {
    NodeMemory& node = map.Node[list[i]];
    node.Usable = static_cast<u16>(up ? node.Usable * 4 : node.Usable / 4);
    node.Used = static_cast<u16>(up ? node.Used * 4 : node.Used / 4);
  }
}

// Each round takes n, the largest power of two not above the candidate count. Its per-node step,
// common, is the smallest first-mapper MapFree among those n nodes, capped at 1024; a lone
// candidate uses its own free. total is in 256 MB units and is halved twice to whole GB.
MapStatus Interleave(SystemMemory& map, const NodeList& list, u32 listed, u8 attr, u16 amountGb, u8 tolmGb) {
  u32 q = map.SadCount;
  u32 base = NextSadBaseGb(map);
  u32 remaining = amountGb == kWholeUsableMemory ? map.UsableMemory : amountGb;
  u32 eid = 0;
  u32 lastMask = 0;  // node mask of the last entry made here; holes never count
  while (remaining > 0) {
    Candidate set[MAX_MEMORY_NODES];
    const u32 count = GatherCandidates(map, list, listed, false, set);
    if (count == 0) return MRC_FATAL_INTERLEAVE;
    u32 n = PowerOfTwoFloor(count);
    u32 common = set[0].free;
    if (n > 1) {
      common = kStartCommon256;
      for (u32 i = 0; i < n; ++i) {
        const u32 mapperFree = FirstMapperFree(map.Node[set[i].node]);
        if (mapperFree < common) common = mapperFree;
      }
    }
    if (common == 0) return MRC_FATAL_INTERLEAVE;
    u32 total = common * n;
    if (total % 4 != 0) return MRC_FATAL_INTERLEAVE;
    total /= 4;
    if (total > remaining) total = remaining;
    while (total > 0) {
      u32 size = CutAtTolm(base, total, tolmGb);
      // For example, with n = 8 at an even base and a 3 GB piece, 12 % 8 is non-zero, so the piece
      // shrinks to 2 GB with share 1. At an odd base, n drops to 4 instead.
      if ((base * 4) % n != 0 || (size * 4) % n != 0) {
        if ((base * 4) % n == 0 && size * 4 > n) {
          size = n / 4;
        } else {
          n = 4;
        }
        total = size;
      }
      const u32 share = size * 4 / n;
      total -= size;
      u32 mask = 0;
      u8 ids[MAX_MEMORY_NODES];
      for (u32 i = 0; i < n; ++i) {
        NodeMemory& node = map.Node[set[i].node];
        node.Used = static_cast<u16>(node.Used + share);
        mask |= 1u << node.NodeId;
        ids[i] = node.NodeId;
      }
      remaining -= size;
      // lastMask is cleared after a TOLM hole, so an entry never grows across the hole. The --q
      // and --eid here are undone by the increments below.
      if (q > 0 && mask == lastMask) {
        // The same nodes again, right after the last entry: it grows.
        --q;
        --eid;
        SadEntry& entry = map.Sad[q];
        entry.Size = static_cast<u16>(entry.Size + size);
        entry.NodeShare = ShareByte(static_cast<u32>(entry.NodeShare) + share);
      } else {
        // With the table full before a new entry, this piece and everything still remaining are
        // taken off UsableMemory, and the call still succeeds.
        if (q >= kSadEntryLimit) {
          map.UsableMemory = static_cast<u16>(map.UsableMemory - (remaining + size));
          return kMapOk;
        }
        MapStatus status = WriteInterleavedEntry(map.Sad[q], static_cast<u8>(eid), attr, ids, n, share,
                                                 static_cast<u16>(size), base);
        if (status != kMapOk) return status;
      }
      lastMask = mask;
      // Runs for a grown entry as well as a new one, with this piece's base and share.
      const MapStatus status = BuildCandidateTads(map, set, n, attr, base, share);
      if (status != kMapOk) return status;
      base += size;
      ++q;
      ++eid;
      if (SkipTolmHole(map, q, eid, base, tolmGb)) lastMask = 0;
      map.SadCount = static_cast<u8>(q);
      if (q >= kSadEntryLimit) {
        map.UsableMemory = static_cast<u16>(map.UsableMemory - remaining);
        return kMapOk;
      }
    }
  }
  return kMapOk;
}

}  // namespace

// Nodes not yet placed get their Base at the next SAD base before the scaling.
MapStatus InterleaveNodes256M(SystemMemory& map, const NodeList& list, u8 attr, u16 amountGb, u8 tolmGb) {
  const u32 listed = ListedCount(list);
  const u32 base = NextSadBaseGb(map);
  for (u32 i = 0; i < listed; ++i) {
    if (list[i] >= MAX_MEMORY_NODES) return MRC_FATAL_INTERLEAVE;
    NodeMemory& node = map.Node[list[i]];
    if (node.Base == kNodeBaseUnplaced) node.Base = static_cast<s32>(base);
  }
  // Scaling back runs whatever Interleave returned, so the units are restored on failure too.
  ScaleListed(map, list, listed, true);
  const MapStatus status = Interleave(map, list, listed, attr, amountGb, tolmGb);
  ScaleListed(map, list, listed, false);
  return status;
}

}  // namespace sillet
