// Rank and DIMM sparing: choosing the spare row of each node. Not in this
// build. No spare is chosen, so no node may keep a spare mode: a row
// withheld from the mappers as a spare that nothing replaces would leave
// usable memory without a mapper. The memory is mapped whole.
#include "../../frame/Print.h"
#include "MemoryInstall.h"

namespace sillet {

u32 ConfigureSparing(SystemMemory&, MemSetup& setup) {
  TraceMessage(kTraceMapWarning, "MRC - Sparing is not in this build; memory is mapped without a spare\n");
  for (NodeRasSetup& node : setup.Node) node.SpareMode = 0;
  return kNoSparingMap;
}

}  // namespace sillet
