// The choice of interleave: hot plug maps without interleave, hemisphere
// mode needs the branches of a socket interleaved together.
#include "../MrcAssert.h"
#include "../../frame/Registers.h"
#include "Interleave.h"

namespace sillet {

// socketsToProgram is MAX_CPU_SOCKETS unless hot plug is on without HotPlugAllSockets, in which
// case it is 1. Hot plug forces no interleave; in hemisphere mode that becomes branch pairs, and
// the new type is written back into setup.
MapStatus BuildInterleaveTables(SystemMemory& map, MemSetup& setup, u8 legacySocket, u8 tolmGb,
                                u8& socketsToProgram) {
  u8 type = setup.InterleaveType;
  const u8 attr = setup.SadAttribute;
  socketsToProgram = MAX_CPU_SOCKETS;
  map.Hemisphere = setup.HemisphereMode;
  if (setup.MemoryHotPlug != 0) {
    type = kInterleaveNone;
    if (setup.HotPlugAllSockets == 0) socketsToProgram = 1;
  }
  NodeList list;
  MapStatus status = BuildNodeList(map, setup.MemoryHotPlug, legacySocket, list);
  if (status != kMapOk) return status;
  // Hemisphere mode never maps non-interleaved, and an unknown type also falls through to branch
  // pairs here. Outside hemisphere mode, an unknown type returns kMapOk with nothing mapped.
  if (map.Hemisphere != 0) {
    if (type == kInterleaveQuads) return InterleaveNodeQuads(map, list, attr, tolmGb);
    if (type == kInterleaveAll) return InterleaveNodesGb(map, list, attr, kWholeUsableMemory, tolmGb);
    if (type == kInterleaveNone) setup.InterleaveType = kInterleaveBranchPairs;
    return InterleaveBranchPairs(map, list, attr, tolmGb);
  }
  switch (type) {
    case kInterleaveNone: return MapNodesNonInterleaved(map, list, attr, 0, 0, tolmGb);
    case kInterleaveBranchPairs: return InterleaveBranchPairs(map, list, attr, tolmGb);
    case kInterleaveQuads: return InterleaveNodeQuads(map, list, attr, tolmGb);
    case kInterleaveAll: return InterleaveNodesGb(map, list, attr, kWholeUsableMemory, tolmGb);
    default: return kMapOk;
  }
}

// When hot plug is limited to one socket, socket 0 is the legacy socket; otherwise sbspSocket is
// used.
u8 ChooseLegacySocket(const MemSetup& setup, u8 sbspSocket) {
  return setup.MemoryHotPlug != 0 && setup.HotPlugAllSockets == 0 ? 0 : sbspSocket;
}

// Each socket's two branch nodes must share NodeId >> 2 and have equal usable memory. For example,
// NodeIds 4 and 5 with 8 GB each pass.
bool CheckHemisphereBranches(const SystemMemory& map) {
  for (u32 socket = 0; socket < MAX_MEMORY_NODES / 2; ++socket) {
    const NodeMemory& b0 = map.Node[socket * 2];
    const NodeMemory& b1 = map.Node[socket * 2 + 1];
    if ((b0.NodeId >> 2) != (b1.NodeId >> 2) || b0.Usable != b1.Usable) return false;
  }
  return true;
}

}  // namespace sillet
