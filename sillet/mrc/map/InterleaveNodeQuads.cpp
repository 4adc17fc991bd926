// Interleave type 2: the listed nodes in groups of four, in list order.
#include "../MrcAssert.h"
#include "SadTable.h"

namespace sillet {

// Walks the list once and flushes a group whenever four nodes have gathered, so the nodes are
// interleaved in fours in list order. Mirror slaves and nodes with no usable memory are skipped
// and join no group.
MapStatus InterleaveNodeQuads(SystemMemory& map, const NodeList& list, u8 attr, u8 tolmGb) {
  u32 left = map.UsableMemory;
  NodeList group = {kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode};
  u32 members = 0;
  u32 amount = 0;
  // The loop runs one slot past the list. Slot MAX_MEMORY_NODES, or the first kNoNode, counts as
  // the end, so a final partial group is flushed in the same pass.
  for (u32 slot = 0; slot <= MAX_MEMORY_NODES; ++slot) {
    const bool end = slot == MAX_MEMORY_NODES || list[slot] == kNoNode;
    if (!end) {
      const u32 i = list[slot];
      if (i >= MAX_MEMORY_NODES) return MRC_FATAL_INTERLEAVE;
      const NodeMemory& node = map.Node[i];
      if (node.MirrorRole == kMirrorSlave || node.Usable == 0) continue;
      group[members++] = static_cast<u8>(i);
      amount += node.Usable;
    }
    // For example, six qualifying nodes give one group of four and then one of two.
    if (members == 4 || (end && members > 0)) {
      const MapStatus status = InterleaveNodesGb(map, group, attr, static_cast<u16>(amount), tolmGb);
      if (status != kMapOk) return status;
      left -= amount;
      for (u32 k = 0; k < MAX_MEMORY_NODES; ++k) group[k] = kNoNode;
      members = 0;
      amount = 0;
    }
    if (end) break;
  }
  // Non-zero when the groups' amounts do not add up to UsableMemory.
  return left == 0 ? kMapOk : MRC_FATAL_INTERLEAVE;
}

}  // namespace sillet
