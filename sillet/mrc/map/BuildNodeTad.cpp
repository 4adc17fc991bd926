// One node's share of a SAD range, placed mapper by mapper into its TAD
// table.
#include "../MrcAssert.h"
#include "Interleave.h"

namespace sillet {

MapStatus BuildNodeTad(NodeMemory& node, u8 attr, u32 sbaGb, u32 size256, u8 ways) {
  u32 left = size256;
  u32 t = node.TadCount;
  u32 m = 0;
  while (left > 0 && m < node.MapCount && m < kMaxMappers) {
    if (node.MapFree[m] == 0) {
      ++m;
      continue;
    }
    u32 take = node.MapFree[m] < left ? node.MapFree[m] : left;
    u32 span = take * ways;
    // The entry's limit is kept in whole GB of system space.
    if (span % 4 != 0) return MRC_FATAL_DECODER_SIZE;
    if (t > 0) {
      // A piece that continues the last entry in system and local space
      // alike (same mapper, same ways) decodes the same as part of it.
      TadEntry& last = node.Tad[t - 1];
      const u64 sba = static_cast<u64>(sbaGb) << 30;
      if (last.Map == m && last.Ways == ways && last.Attr == attr &&
          last.SBA + (static_cast<u64>(last.Size) << 30) == sba &&
          last.LBA + ((static_cast<u64>(last.Size) << 30) / ways) == node.MapLba[m]) {
        node.MapFree[m] = static_cast<u16>(node.MapFree[m] - take);
        left -= take;
        last.Size = static_cast<u16>(last.Size + span / 4);
        node.MapLba[m] += static_cast<u64>(take) << 28;
        sbaGb += span / 4;
        continue;
      }
    }
    // The branch decodes through ten TAD entries; memory placed in an
    // eleventh would never be reached.
    if (t >= kTadHardwareEntries) return MRC_FATAL_DECODER_SIZE;
    node.MapFree[m] = static_cast<u16>(node.MapFree[m] - take);
    left -= take;
    TadEntry& entry = node.Tad[t];
    entry = TadEntry{};
    entry.Eid = static_cast<u8>(t);
    entry.Attr = attr;
    entry.Map = static_cast<u8>(m);
    entry.Ways = ways;
    entry.NodeId = node.NodeId;
    entry.Size = static_cast<u16>(span / 4);
    entry.LBA = node.MapLba[m];
    entry.SBA = static_cast<u64>(sbaGb) << 30;
    node.MapLba[m] += static_cast<u64>(take) << 28;
    for (u32 r = 0; r < kNodeDimmRows; ++r) {
      DimmRowMap& row = node.Row[r];
      if (row.Valid != 0 && row.Mapper == m && row.MapState == kRowUnmapped) {
        row.MapState = kRowMapped;
        row.Sba = sbaGb;
      }
    }
    ++t;
    node.TadCount = static_cast<u8>(t);
    sbaGb += span / 4;
  }
  return left > 0 ? MRC_FATAL_DECODER_SIZE : kMapOk;
}

}  // namespace sillet
