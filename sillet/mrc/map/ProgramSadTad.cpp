// The decoder programming: preparation, clearing, every node's TADs, the
// processor SADs with the hubs' DRAM decoders, then the hand-over.
#include "ProgramSadTad.h"

#include "../../frame/Print.h"
#include "../../frame/Registers.h"
#include "DecoderWords.h"
#include "MapRegisters.h"

namespace sillet {

void GetDecoderScope(u8 socketScope, DecoderScope& scope) {
  scope.socketCount = 0;
  if (socketScope == kProgramAllSockets) {
    GetSystemCpuSocketList(scope.sockets, &scope.socketCount);
  } else {
    scope.sockets[0] = GetLocalSocketId();
    scope.socketCount = 1;
  }
  scope.iohCount = 0;
  GetSystemIohSocketList(scope.iohBus, &scope.iohCount);
  scope.tolmGb = ReadTolmGb();
}

void ProgramSadTad(SystemMemory& map, u8 socketScope) {
  DecoderScope scope;
  PrepareMemoryControllers(map);
  GetDecoderScope(socketScope, scope);
  ClearAddressDecoders(map, scope);

  TraceMessage(MAP_TRACE, "MRC - TAD Programming Start\n");
  for (u32 n = 0; n < MAX_MEMORY_NODES; ++n) {
    NodeMemory& node = map.Node[n];
    // The branch decodes through ten entries; the table never holds more.
    const u32 count = node.TadCount < TAD_HW_ENTRIES ? node.TadCount : TAD_HW_ENTRIES;
    for (u32 t = 0; t < count; ++t) ProgramTadEntry(node.Tad[t], node.Tad, scope.tolmGb);
  }
  TraceMessage(MAP_TRACE, "MRC - TAD Programming End\n");

  TraceMessage(MAP_TRACE, "MRC - SAD Programming Start\n");
  const u32 sadCount = map.SadCount < kSadEntryLimit ? map.SadCount : kSadEntryLimit;
  for (u32 i = 0; i < sadCount; ++i) {
    SadEntry& entry = map.Sad[i];
    entry.Eid = static_cast<u8>(i);
    ProgramCpuSadEntry(entry, scope, map.Hemisphere, map.UsableMemory);
    if (socketScope == kProgramAllSockets && entry.Base != SAD_UNUSED_BASE && entry.Size > 0 && entry.Nxm == 0)
      ProgramIohSadEntry(entry, scope, map.Hemisphere);
  }
  // The rest of the processor SAD repeats the last entry; the entry below
  // the hubs' windows switches DRAM decoding on.
  SadEntry filler{};
  if (sadCount > 0) filler = map.Sad[sadCount - 1];
  for (u32 i = sadCount; i < CPU_SAD_ENTRIES; ++i) {
    filler.Did = 0;
    filler.Eid = static_cast<u8>(i);
    ProgramCpuSadEntry(filler, scope, map.Hemisphere, map.UsableMemory);
  }
  TraceMessage(MAP_TRACE, "MRC - SAD Programming End\n");

  FinishMemoryMap(map.Hemisphere, scope);
}

}  // namespace sillet
