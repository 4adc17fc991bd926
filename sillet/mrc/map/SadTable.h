// Pieces shared by the interleave algorithms: the TOLM cut and hole, the
// target pattern of a SAD entry, the share byte and the TAD building of a
// member with its mirror partner.
#pragma once

#include "Interleave.h"

namespace sillet {

inline constexpr u8 kShareUnitInterleaved = 4;
inline constexpr u8 kShareUnitNonInterleaved = 1;
inline constexpr u16 kFourGb = 4;

// A chunk that starts below TOLM and reaches or passes it ends at TOLM.
constexpr u16 CutAtTolm(u32 baseGb, u32 sizeGb, u8 tolmGb) {
  if (baseGb < tolmGb && baseGb + sizeGb >= tolmGb) return static_cast<u16>(tolmGb - baseGb);
  return static_cast<u16>(sizeGb);
}

// The share byte is one byte wide: a share that does not fit reads as
// 0xFF rather than as its low byte (Size and Ways give the exact value).
constexpr u8 ShareByte(u32 share) { return share > 0xFF ? 0xFF : static_cast<u8>(share); }

// The hole from TOLM up to 4 GB, when there is one.
constexpr bool TolmHasHole(u8 tolmGb) { return tolmGb < kFourGb; }
void WriteHoleEntry(SadEntry& entry, u8 eid, u8 tolmGb, u8 shareUnit);

// The first eight TgtList slots and TgtList2: the set's node ids repeated
// (1, 2, 4 or 8 of them); any other count fails with 0xF0.
MapStatus WriteTargetPattern(SadEntry& entry, const u8* nodeIds, u32 count);

// An interleaved DRAM entry: count nodes (their ids in set order), each
// giving share 256 MB units, sizeGb of system space from baseGb.
MapStatus WriteInterleavedEntry(SadEntry& entry, u8 eid, u8 attr, const u8* nodeIds, u32 count, u32 share,
                                u16 sizeGb, u32 baseGb);

// BuildNodeTad for the node and, when mirroring is on and the node is a
// master, again for its partner.
MapStatus BuildMemberTad(SystemMemory& map, u32 nodeIndex, u8 attr, u32 sbaGb, u32 size256, u8 ways);

// The largest power of two (1, 2, 4, 8) not above count; 0 for 0.
constexpr u32 PowerOfTwoFloor(u32 count) {
  return count >= 8 ? 8 : count >= 4 ? 4 : count >= 2 ? 2 : count;
}

// Listed nodes: the list up to its first empty slot.
u32 ListedCount(const NodeList& list);

// A listed node that still has memory to map, and how much (Usable - Used).
struct Candidate {
  u8 node;
  u32 free;
};
// The listed nodes with free memory, largest free first (or smallest
// first); equal sizes keep the order the exchange sort gives them. Returns
// their count.
// The TADs of the first n candidates for one interleaved SAD entry of
// `share` 256 MB units each, starting at system GB `baseGb`.
MapStatus BuildCandidateTads(SystemMemory& map, const Candidate* set, u32 n, u8 attr, u32 baseGb, u32 share);
// After an interleaved entry ending at `baseGb`: when it ends at TOLM below
// 4 GB and the table has room, the hole entry follows and the next entry
// starts at 4 GB. Returns true when it wrote the hole.
bool SkipTolmHole(SystemMemory& map, u32& q, u32& eid, u32& baseGb, u8 tolmGb);
u32 GatherCandidates(const SystemMemory& map, const NodeList& list, u32 listed, bool largestFirst,
                     Candidate (&set)[MAX_MEMORY_NODES]);

}  // namespace sillet
