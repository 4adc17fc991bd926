// Interleave type 0: every node's memory in one piece after the other.
#include "../MrcAssert.h"
#include "SadTable.h"

namespace sillet {

// Unlike the interleaved forms, empty and out-of-range slots are skipped and never end the list.
MapStatus MapNodesNonInterleaved(SystemMemory& map, const NodeList& list, u8 attr, u8 firstEntry, u16 startGb,
                                 u8 tolmGb) {
  u32 q = firstEntry;
  map.SadCount = firstEntry;
  u32 base = startGb;
  u32 mapped = 0;
  for (u32 slot = 0; slot < MAX_MEMORY_NODES; ++slot) {
    const u8 index = list[slot];
    if (index == kNoNode || index >= MAX_MEMORY_NODES) continue;
    NodeMemory& node = map.Node[index];
    // A mirror slave is left out only while mirroring is enabled.
    if (map.MirrorEnable != 0 && node.MirrorRole == kMirrorSlave) continue;
    u32 remaining = node.Usable;
    if (node.Base == kNodeBaseUnplaced) node.Base = static_cast<s32>(base);
    while (remaining > 0) {
      if (q >= kSadEntryLimit) return MRC_FATAL_DECODER_FULL;
      const u16 size = CutAtTolm(base, remaining, tolmGb);
      if (base >= kMaxBaseGb) return MRC_FATAL_INTERLEAVE;
      SadEntry& entry = map.Sad[q];
      entry = SadEntry{};
      entry.Eid = static_cast<u8>(q);
      entry.Attr = attr;
      entry.Ways = 1;
      entry.NodeShare = ShareByte(size);
      entry.ShareUnit = kShareUnitNonInterleaved;
      entry.Size = size;
      // Base is kept in GB; the entry takes it in bytes.
      entry.Base = static_cast<u64>(base) << 30;
      // Every target slot names the one node, since the entry is one way.
      for (u32 k = 0; k < 16; ++k) entry.TgtList[k] = node.NodeId;
      for (u32 k = 0; k < 8; ++k) entry.TgtList2[k] = node.NodeId;
      // size * 4 turns GB into the 256 MB units of the TAD, with one way.
      MapStatus status = BuildMemberTad(map, index, attr, base, static_cast<u32>(size) * 4, 1);
      if (status != kMapOk) return status;
      mapped += size;
      base += size;
      ++q;
      map.SadCount = static_cast<u8>(q);
      remaining -= size;
      // A piece that ends exactly at TOLM, when TOLM has a hole, gets a hole entry next, and
      // mapping resumes at 4 GB.
      if (base == tolmGb && TolmHasHole(tolmGb)) {
        // A hole needs its own entry; with none left, the memory that
        // still waits above 4 GB stops at the check above.
        if (q >= kSadEntryLimit) {
          if (remaining > 0) return MRC_FATAL_DECODER_FULL;
          continue;
        }
        WriteHoleEntry(map.Sad[q], static_cast<u8>(q), tolmGb, kShareUnitNonInterleaved);
        ++q;
        map.SadCount = static_cast<u8>(q);
        base = kFourGb;
      }
    }
  }
  // The total is checked only when the mapping started at GB 0.
  if (startGb == 0 && mapped != map.UsableMemory) return MRC_FATAL_INTERLEAVE;
  return kMapOk;
}

}  // namespace sillet
