// What the gathered memory could support: which nodes can mirror which,
// which can spare a rank or a DIMM, and how many nodes can interleave.
#include "../../frame/Print.h"
#include "MemoryInstall.h"

namespace sillet {

namespace {

// Spare capability bits for each node; kHasMemory is set for every node with memory.
inline constexpr u8 kSpareRankCapable = 1u << 0;
inline constexpr u8 kSpareDimmCapable = 1u << 1;
inline constexpr u8 kHasMemory = 1u << 2;

// InterleaveSupported has one bit for each node count reached, plus bit 7 when each socket's two
// branches have equal totals.
inline constexpr u8 kInterleaveOneNode = 1u << 0;
inline constexpr u8 kInterleaveTwoNodes = 1u << 1;
inline constexpr u8 kInterleaveFourNodes = 1u << 2;
inline constexpr u8 kInterleaveEightNodes = 1u << 3;
inline constexpr u8 kInterleaveBranchesEqual = 1u << 7;

// The first pass finds the largest row, column and bank code and the largest rank count among
// valid, healthy rows, each taken separately. The second pass looks only at rows that match the
// largest row, column and bank codes.
u8 SpareCapabilityOf(const NodeMemory& node) {
  RowGeometry largest{0, 0, 0, 0};
  u32 rows = 0, rankSum = 0;
  for (u32 r = 0; r < kNodeDimmRows; ++r) {
    const DimmRowMap& row = node.Row[r];
    if (row.Valid == 0 || row.Failed != 0) continue;
    const RowGeometry g = GeometryOf(row.Geometry[0], row.Geometry[1]);
    if (g.RowCode > largest.RowCode) largest.RowCode = g.RowCode;
    if (g.ColumnCode > largest.ColumnCode) largest.ColumnCode = g.ColumnCode;
    if (g.BankCode > largest.BankCode) largest.BankCode = g.BankCode;
    if (g.Ranks > largest.Ranks) largest.Ranks = g.Ranks;
    ++rows;
    rankSum += g.Ranks;
  }
  u8 capability = kHasMemory;
  for (u32 r = 0; r < kNodeDimmRows; ++r) {
    const DimmRowMap& row = node.Row[r];
    if (row.Valid == 0 || row.Failed != 0) continue;
    const RowGeometry g = GeometryOf(row.Geometry[0], row.Geometry[1]);
    if (g.RowCode != largest.RowCode || g.ColumnCode != largest.ColumnCode || g.BankCode != largest.BankCode) {
      continue;
    }
    // Rank sparing needs more than one rank across the node. DIMM sparing needs a matching row
    // with the largest rank count, plus at least two rows in total. For example, two single-rank
    // rows of the same geometry set both bits.
    if (rankSum > 1) capability |= kSpareRankCapable;
    if (g.Ranks == largest.Ranks && rows >= 2) capability |= kSpareDimmCapable;
  }
  return capability;
}

}  // namespace

void ComputeRasCapabilities(SystemMemory& map) {
  bool branchesEqual = true;
  u32 nodesWithMemory = 0;
  for (u32 s = 0; s < MAX_MEMORY_NODES / 2; ++s) {
    // Two empty branches count as equal.
    if (map.Node[2 * s].Total != map.Node[2 * s + 1].Total) branchesEqual = false;
    for (u32 b = 0; b < 2; ++b) {
      const u32 n = 2 * s + b;
      const NodeMemory& node = map.Node[n];
      map.MirroringCapability[n] = 0;
      map.SpareCapability[n] = 0;
      if (node.Total == 0) continue;
      ++nodesWithMemory;
      u16 mirror = 0;
      for (u32 k = 0; k < MAX_MEMORY_NODES; ++k) {
        // Node n may mirror onto any other node with at least as much total memory; bit k of the
        // mask names node k.
        if (k != n && map.Node[k].Total >= node.Total) mirror = static_cast<u16>(mirror | (1u << k));
      }
      map.MirroringCapability[n] = mirror;
      map.SpareCapability[n] = SpareCapabilityOf(node);
      TraceMessage(kTraceMap, "MRC - Skt%d.BBox%d.SpareCapability %x \n", s, b, map.SpareCapability[n]);
      TraceMessage(kTraceMap, "MRC - Skt%d.BBox%d.MirroringCapability %x \n", s, b, map.MirroringCapability[n]);
    }
  }
  u8 supported = 0;
  // These are counts of nodes, not sockets: 3 nodes with memory set bits 0 and 1 only.
  if (nodesWithMemory > 0) {
    supported |= kInterleaveOneNode;
    if (nodesWithMemory >= 2) supported |= kInterleaveTwoNodes;
    if (nodesWithMemory >= 4) supported |= kInterleaveFourNodes;
    if (nodesWithMemory >= 8) supported |= kInterleaveEightNodes;
    if (branchesEqual) supported |= kInterleaveBranchesEqual;
  }
  map.InterleaveSupported = supported;
  TraceMessage(kTraceMap, "MRC - InterleaveSupported %x \n", supported);
}

}  // namespace sillet
