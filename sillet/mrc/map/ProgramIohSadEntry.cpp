// One DRAM range into every I/O hub's DRAM decoder, so that inbound
// accesses reach the sockets that own the range.
#include "../../frame/Print.h"
#include "../../frame/Registers.h"
#include "../MrcAssert.h"
#include "DecoderWords.h"
#include "MapRegisters.h"
#include "ProgramSadTad.h"

namespace sillet {

void ProgramIohSadEntry(const SadEntry& entry, const DecoderScope& scope, u8 hemisphere) {
  if (entry.Base == (static_cast<u64>(scope.tolmGb) << 30)) return;
  u32 index = 0;
  for (; index < IOH_DRAM_ENTRIES; ++index) {
    PciCfgWrite32(IohRoute(0, IOH_SAD_INDEX), index);
    if (!(PciCfgRead32(IohRoute(0, IOH_SAD_DATA0)) & IOH_SAD_VALID)) break;
  }
  // With every entry taken the range would stay undecoded for inbound
  // traffic: stop rather than lose DMA to that memory.
  if (index >= IOH_DRAM_ENTRIES) {
    TraceMessage(MAP_ERROR, "MRC - ERROR: IOH SAD full, no free I/O hub DRAM decoder entry for Eid%d\n", entry.Eid);
    AssertOnError(MRC_FATAL_DECODER_FULL);
  }
  const IohSadWords w = IohDramWords(entry, hemisphere != 0);
  for (u32 h = 0; h < scope.iohCount; ++h) {
    const u8 bus = scope.iohBus[h];
    PciCfgWrite32(IohRoute(bus, IOH_SAD_CONTROL), hemisphere ? IOH_SAD_HEMISPHERE_CONTROL : 0);
    PciCfgWrite32(IohRoute(bus, IOH_SAD_INDEX), index);
    PciCfgWrite32(IohRoute(bus, IOH_SAD_DATA0), w.word[0]);
    PciCfgWrite32(IohRoute(bus, IOH_SAD_DATA1), w.word[1]);
    PciCfgWrite32(IohRoute(bus, IOH_SAD_DATA2), w.word[2]);
    PciCfgWrite32(IohRoute(bus, IOH_SAD_DATA3), w.word[3]);
  }
  TraceMessage(MAP_TRACE, "MRC IOH SAD - Eid%d Base=%dGB Size=%dGB TgtList=0x%x%x\n", entry.Eid,
               static_cast<u32>(entry.Base >> 30), entry.Size, w.word[1], w.word[0] >> 16);
}

}  // namespace sillet
