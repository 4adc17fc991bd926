// The order in which nodes are mapped.
#include "../MrcAssert.h"
#include "Interleave.h"

namespace sillet {

// Unfilled slots stay kNoNode. With hot plug, the legacy socket's usable nodes come first, and the
// function fails if that socket has none.
MapStatus BuildNodeList(const SystemMemory& map, u8 hotPlug, u8 legacySocket, NodeList& list) {
  for (u32 i = 0; i < MAX_MEMORY_NODES; ++i) list[i] = kNoNode;
  u32 n = 0;
  // Socket s owns nodes 2s and 2s+1.
  const u32 legacy0 = static_cast<u32>(legacySocket) * 2;
  if (hotPlug != 0) {
    for (u32 node = legacy0; node < legacy0 + 2 && node < MAX_MEMORY_NODES; ++node) {
      if (map.Node[node].Usable != 0) list[n++] = static_cast<u8>(node);
    }
    if (n == 0) return MRC_FATAL_NO_LEGACY_MEMORY;
  }
  for (u32 node = 0; node < MAX_MEMORY_NODES; ++node) {
    const NodeMemory& record = map.Node[node];
    // Skipped nodes: mirror slaves while mirroring is on, excluded nodes, legacy nodes already
    // listed, and nodes without usable memory.
    if (map.MirrorEnable != 0 && record.MirrorRole == kMirrorSlave) continue;
    if (record.Excluded != 0) continue;
    if (hotPlug != 0 && (node == legacy0 || node == legacy0 + 1)) continue;
    if (record.Usable == 0) continue;
    list[n++] = static_cast<u8>(node);
  }
  return kMapOk;
}

}  // namespace sillet
