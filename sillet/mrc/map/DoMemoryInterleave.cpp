// The memory map build, start to end, on the boot processor.
#include "../../frame/Print.h"
#include "../../frame/Registers.h"
#include "../../platform/RasPolicy.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "Interleave.h"
#include "MemoryInstall.h"

namespace sillet {

void DoMemoryInterleave(MhubDiscoveryList& list, SystemMemory& map, MemSetup& setup) {
  // Stays kNoSparingMap for MapDimmRows unless rank sparing is requested.
  u32 sparingMap = kNoSparingMap;
  // Gathering and sparing add to these totals, so they must start at zero.
  map.TotalMemory = 0;
  map.UsableMemory = 0;
  map.FailedMemory = 0;
  map.MirrorReserved = 0;
  map.SpareReserved = 0;

  const u8 legacySocket = ChooseLegacySocket(setup, GetSbspSocketId());
  MemCheckpoint(legacySocket, 0, kCheckpointInterleave, Tag('M', 'I', 'n', '7'));
  GatherMemoryMaps(map, list, legacySocket);
  ComputeRasCapabilities(map);
  CheckRasCapability(map, setup);
  // Sparing must run before MapDimmRows, because the mapper withholds the spares by this map.
  if (setup.RankSparing != 0) sparingMap = ConfigureSparing(map, setup);
  ResetNodeBases(map);
  MapDimmRows(map, list, setup, sparingMap);

  if (setup.HemisphereMode != 0) {
    // Mismatched branches also clear MirrorRequest, so ConfigureMirroring below is skipped.
    if (!CheckHemisphereBranches(map)) {
      TraceMessage(kTraceMapWarning,
                   "MRC - WARNING: Detected mismatched branches for Hemisphere mode. Force non-hemi mode\n");
      setup.HemisphereMode = 0;
      setup.MirrorRequest = 0;
    } else {
      TraceMessage(kTraceMap, "MRC - Hemisphere mode will be configured\n");
    }
  }
  if (setup.MirrorRequest != 0) ConfigureMirroring(map, setup, legacySocket);
  ReportNodeInterleaveCapable(map);
  InterleaveMemoryNodes(map, setup, legacySocket);
}

}  // namespace sillet
