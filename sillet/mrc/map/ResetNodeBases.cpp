// Before the mappers and the interleave: no gathered node is placed yet.
#include "MemoryInstall.h"

namespace sillet {

void ResetNodeBases(SystemMemory& map) {
  for (NodeMemory& node : map.Node) {
    if (node.NodeId != 0) node.Base = kNodeBaseUnplaced;
  }
}

}  // namespace sillet
