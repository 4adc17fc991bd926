/*
 * Fills processor SAD entries and node TADs for the interleave, working on the map's Sad table and
 * each node's Usable and Used amounts. GatherCandidates picks the listed nodes that still have
 * room and sorts them by that room. BuildCandidateTads then gives each chosen node a TAD, and
 * BuildMemberTad repeats it on a mirror master's partner. WriteInterleavedEntry and
 * WriteTargetPattern fill the matching SAD entry, and SkipTolmHole adds a non-existent-memory
 * entry when the running base reaches TOLM. NextSadBaseGb reads back where the table ends so the
 * next entry can start there.
 */
#include "SadTable.h"

#include "../MrcAssert.h"

namespace sillet {

// Covers TOLM up to kFourGb as non-existent memory (Nxm 1) with one way; for example, TOLM 3 GB
// gives Base 3 GB and Size kFourGb minus 3. The entry is zeroed first so no field from an earlier
// use survives.
void WriteHoleEntry(SadEntry& entry, u8 eid, u8 tolmGb, u8 shareUnit) {
  entry = SadEntry{};
  entry.Eid = eid;
  entry.Ways = 1;
  entry.Size = static_cast<u16>(kFourGb - tolmGb);
  entry.NodeShare = static_cast<u8>(entry.Size);
  entry.ShareUnit = shareUnit;
  entry.Nxm = 1;
  entry.Base = static_cast<u64>(tolmGb) << 30;
}

// Accepts only 1, 2, 4 or 8 nodes, and rejects 0 before the modulo could divide by it. The IDs
// repeat across all eight targets of both lists: two nodes A and B give A,B,A,B,A,B,A,B.
MapStatus WriteTargetPattern(SadEntry& entry, const u8* nodeIds, u32 count) {
  if (count != 1 && count != 2 && count != 4 && count != 8) return MRC_FATAL_INTERLEAVE;
  for (u32 k = 0; k < 8; ++k) {
    entry.TgtList[k] = nodeIds[k % count];
    entry.TgtList2[k] = nodeIds[k % count];
  }
  return kMapOk;
}

MapStatus BuildMemberTad(SystemMemory& map, u32 nodeIndex, u8 attr, u32 sbaGb, u32 size256, u8 ways) {
  NodeMemory& node = map.Node[nodeIndex];
  MapStatus status = BuildNodeTad(node, attr, sbaGb, size256, ways);
  if (status != kMapOk) return status;
  // A mirror master's partner gets the same TAD, with the partner's ID taken from the low 5 bits
  // of MirrorControl. If the partner index is out of range, the master's TAD is already built when
  // the fatal status returns.
  if (map.MirrorEnable != 0 && node.MirrorRole == kMirrorMaster) {
    u32 partner = NodeIndexOf(static_cast<u8>(node.MirrorControl & 0x1F));
    if (partner >= MAX_MEMORY_NODES) return MRC_FATAL_INTERLEAVE;
    status = BuildNodeTad(map.Node[partner], attr, sbaGb, size256, ways);
  }
  return status;
}

// Counts entries up to the first kNoNode, at most MAX_MEMORY_NODES.
u32 ListedCount(const NodeList& list) {
  u32 n = 0;
  while (n < MAX_MEMORY_NODES && list[n] != kNoNode) ++n;
  return n;
}

// Returns the end of the furthest entry so far: entries at 0 GB size 2 and 2 GB size 1 give 3. An
// entry whose base lies below the running end does not pull it back.
u16 NextSadBaseGb(const SystemMemory& map) {
  u32 base = 0;
  for (u32 i = 0; i < map.SadCount && i < kSadSlots; ++i) {
    u32 entryBase = static_cast<u32>(map.Sad[i].Base >> 30);
    if (entryBase >= base) base = entryBase + map.Sad[i].Size;
  }
  return static_cast<u16>(base);
}

// Only nodes with Usable above Used become candidates, with free set to that difference. An
// exchange sort then orders them by free, largest or smallest first.
u32 GatherCandidates(const SystemMemory& map, const NodeList& list, u32 listed, bool largestFirst,
                     Candidate (&set)[MAX_MEMORY_NODES]) {
  u32 count = 0;
  for (u32 i = 0; i < listed && count < MAX_MEMORY_NODES; ++i) {
    const NodeMemory& node = map.Node[list[i]];
    if (node.Usable > node.Used) set[count++] = Candidate{list[i], static_cast<u32>(node.Usable - node.Used)};
  }
  for (u32 p = 0; p < count; ++p) {
    for (u32 f = p + 1; f < count; ++f) {
      if (largestFirst ? set[f].free > set[p].free : set[f].free < set[p].free) {
        const Candidate swap = set[p];
        set[p] = set[f];
        set[f] = swap;
      }
    }
  }
  return count;
}

// Every member's TAD is given n ways. The first failure stops the loop, and TADs already built
// stay in place.
MapStatus BuildCandidateTads(SystemMemory& map, const Candidate* set, u32 n, u8 attr, u32 baseGb, u32 share) {
  for (u32 i = 0; i < n; ++i) {
    const MapStatus status = BuildMemberTad(map, set[i].node, attr, baseGb, share, static_cast<u8>(n));
    if (status != kMapOk) return status;
  }
  return kMapOk;
}

bool SkipTolmHole(SystemMemory& map, u32& q, u32& eid, u32& baseGb, u8 tolmGb) {
  // Acts only when the base sits exactly at TOLM, there is a hole and the table has room. It then
  // uses one slot and one eid and moves the base to 4 GB; otherwise it changes nothing.
  if (baseGb != tolmGb || !TolmHasHole(tolmGb) || q >= kSadEntryLimit) return false;
  WriteHoleEntry(map.Sad[q], static_cast<u8>(eid), tolmGb, kShareUnitInterleaved);
  ++q;
  ++eid;
  baseGb = kFourGb;
  return true;
}

MapStatus WriteInterleavedEntry(SadEntry& entry, u8 eid, u8 attr, const u8* nodeIds, u32 count, u32 share,
                                u16 sizeGb, u32 baseGb) {
  entry = SadEntry{};
  entry.Eid = eid;
  entry.Attr = attr;
  entry.Ways = static_cast<u8>(count);
  entry.NodeShare = ShareByte(share);
  entry.ShareUnit = kShareUnitInterleaved;
  entry.Size = sizeGb;
  entry.Base = static_cast<u64>(baseGb) << 30;
  // The target check runs last, so an invalid count returns after the other fields are already
  // written.
  return WriteTargetPattern(entry, nodeIds, count);
}

}  // namespace sillet
