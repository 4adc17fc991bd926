// One processor SAD entry on every socket in scope. The entry just below
// the hubs' MMIO entries is not DRAM: it places the MMIO entries and
// switches DRAM decoding on.
#include "../../frame/Print.h"
#include "DecoderWords.h"
#include "MapRegisters.h"
#include "ProgramSadTad.h"

namespace sillet {

void ProgramCpuSadEntry(const SadEntry& entry, const DecoderScope& scope, u8 hemisphere, u16 usableGb) {
  const u32 mmioEntry = CPU_SAD_ENTRIES - 1 - scope.iohCount;
  if (entry.Eid > mmioEntry) return;
  if (entry.Eid == mmioEntry) {
    for (u32 i = 0; i < scope.socketCount; ++i) {
      if (i == 0) ProgramMmioSadEntries(usableGb, scope);
      const u16 s = scope.sockets[i];
      ModifySad(s, SAD_CONTROL, SAD_DRAM_ENABLE, SAD_DRAM_ENABLE);
    }
    TraceMessage(MAP_TRACE, "MRC CPU SAD - Set DRAM Enable Now, done with SAD Programming\n");
    return;
  }
  for (u32 i = 0; i < scope.socketCount; ++i) {
    const u16 s = scope.sockets[i];
    const SadWords w = CpuSadWords(entry, hemisphere != 0, scope.tolmGb, static_cast<u8>(s));
    WriteSad(s, CPE_CSR_SAD_PLDARY, w.targets);
    WriteSad(s, static_cast<u16>(CPE_CSR_SAD_CAMARY + 4 * entry.Eid), w.limit);
    WriteSad(s, CPE_CSR_SAD_PRMARY, w.control);
    if (i == 0) {
      TraceMessage(MAP_TRACE, "MRC CPU SAD - Did%d Eid%d Attr%d Base=%dGB Limit=%dGB TgtList=0x%x\n", entry.Did,
                   entry.Eid, entry.Attr, static_cast<u32>(entry.Base >> 30),
                   static_cast<u32>((entry.Base >> 30) + entry.Size), w.targets);
      TraceMessage(MAP_TRACE, "MRC CPU SAD - CPE_CSR_SAD_PLDARY=0x%x CPE_CSR_SAD_PRMARY=0x%x CPE_CSR_SAD_CAMARY=0x%x\n",
                   w.targets, w.control, w.limit);
    }
  }
}

}  // namespace sillet
