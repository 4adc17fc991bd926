// Interleave type 1: a socket's branch 0 interleaved with its branch 1,
// socket after socket; a branch without a partner is mapped alone.
#include "../MrcAssert.h"
#include "SadTable.h"

namespace sillet {

namespace {

bool Listed(const NodeList& list, u32 node) {
  for (u32 i = 0; i < MAX_MEMORY_NODES && list[i] != kNoNode; ++i) {
    if (list[i] == node) return true;
  }
  return false;
}

}  // namespace

MapStatus InterleaveBranchPairs(SystemMemory& map, const NodeList& list, u8 attr, u8 tolmGb) {
  u32 left = map.UsableMemory;
  u32 taken = kNoNode;
  for (u32 slot = 0; slot < MAX_MEMORY_NODES && list[slot] != kNoNode; ++slot) {
    const u32 i = list[slot];
    if (i >= MAX_MEMORY_NODES) return MRC_FATAL_INTERLEAVE;
    const NodeMemory& node = map.Node[i];
    if (node.MirrorRole == kMirrorSlave || node.Usable == 0 || i == taken) continue;
    NodeList group = {kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode};
    group[0] = static_cast<u8>(i);
    u32 amount = node.Usable;
    // The partner is the same socket's branch 1, and only when it is in
    // the list itself (present, usable, not excluded).
    const u32 partner = i + 1;
    if ((node.NodeId & 2) == 0 && partner < MAX_MEMORY_NODES && Listed(list, partner) &&
        map.Node[partner].Usable != 0 && map.Node[partner].MirrorRole != kMirrorSlave) {
      group[1] = static_cast<u8>(partner);
      amount += map.Node[partner].Usable;
      taken = partner;
    }
    const MapStatus status = InterleaveNodesGb(map, group, attr, static_cast<u16>(amount), tolmGb);
    if (status != kMapOk) return status;
    left -= amount;
  }
  return left == 0 ? kMapOk : MRC_FATAL_INTERLEAVE;
}

}  // namespace sillet
