// The interleave entry: the SAD and TAD tables, then the decoders of the
// sockets that take part.
#include "../../frame/Print.h"
#include "../../frame/Registers.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "Interleave.h"
#include "MemoryInstall.h"
#include "ProgramSadTad.h"

namespace sillet {

void InterleaveMemoryNodes(SystemMemory& map, MemSetup& setup, u8 legacySocket) {
  if (setup.MemoryHotPlug != 0 && setup.InterleaveType != kInterleaveNone) {
    TraceMessage(kTraceMapWarning, "MRC - WARNING: Interleave type[%d] not supported for HotPlug! Force NonInterleaved\n",
                 setup.InterleaveType);
  }
  const u8 own = GetLocalSocketId();
  u8 socketsToProgram = kProgramAllSockets;
  const MapStatus status = BuildInterleaveTables(map, setup, legacySocket, ReadTolmGb(), socketsToProgram);
  // The node list is complete unless the legacy socket had nothing to
  // place first.
  if (status != MRC_FATAL_NO_LEGACY_MEMORY) MemCheckpoint(own, 0, kCheckpointNodeList, Tag('M', 'I', 'n', '8'));
  StopOnMapFailure(status);
  MemCheckpoint(own, 0, kCheckpointNodeTables, Tag('M', 'I', 'n', '9'));
  ProgramSadTad(map, socketsToProgram);
}

}  // namespace sillet
