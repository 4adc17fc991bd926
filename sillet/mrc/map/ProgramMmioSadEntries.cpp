// The processor SAD above memory: a local entry up to the high MMIO window
// of the hub on bus 0, then each hub's high MMIO window; TOLM and TOHM in
// every hub.
#include "../../frame/Print.h"
#include "../../frame/Registers.h"
#include "DecoderWords.h"
#include "MapRegisters.h"
#include "ProgramSadTad.h"

namespace sillet {

namespace {

// Writes targets and control, then the limit at CAMARY + 4 × eid on each socket. The entry index
// lives only in that offset, and each socket may get its own words.
void WriteSadEntry(const DecoderScope& scope, const SadWords* perSocket, u8 eid) {
  for (u32 i = 0; i < scope.socketCount; ++i) {
    const u16 s = scope.sockets[i];
    WriteSad(s, CPE_CSR_SAD_PLDARY, perSocket[i].targets);
    WriteSad(s, CPE_CSR_SAD_PRMARY, perSocket[i].control);
    WriteSad(s, static_cast<u16>(CPE_CSR_SAD_CAMARY + 4 * eid), perSocket[i].limit);
  }
}

void TraceSad(u8 eid, const SadWords& w) {
  // Did, Attr and Base are printed as 0. The limit word is shown as (limit + 1) / 4 GB, so 0x13F
  // prints 80.
  TraceMessage(MAP_TRACE, "MRC CPU SAD - Did%d Eid%d Attr%d Base=%dGB Limit=%dGB TgtList=0x%x\n", 0, eid, 0, 0,
               (w.limit + 1) / 4, w.targets);
  TraceMessage(MAP_TRACE, "MRC CPU SAD - CPE_CSR_SAD_PLDARY=0x%x CPE_CSR_SAD_PRMARY=0x%x CPE_CSR_SAD_CAMARY=0x%x\n",
               w.targets, w.control, w.limit);
}

}  // namespace

// The local entry is CPU_SAD_ENTRIES − 1 − iohCount and hub p takes CPU_SAD_ENTRIES − iohCount +
// p. With two hubs in 24 entries, that is 21 for the local entry and 22, 23 for the hubs.
void ProgramMmioSadEntries(u16 usableGb, const DecoderScope& scope) {
  const MemoryTops tops = ComputeMemoryTops(usableGb, scope.tolmGb);
  // The MMIO-high base comes from the bus-0 hub's 16-bit base and 32-bit upper registers.
  const u64 mmioBase = MmioHighBaseOrDefault(
      MmioHighAddress(PciCfgRead16(IohCore(0, IOH_MMIOH_BASE)), PciCfgRead32(IohCore(0, IOH_MMIOH_BASE_UPPER))));

  const u8 localEntry = static_cast<u8>(CPU_SAD_ENTRIES - 1 - scope.iohCount);
  SadWords words[MAX_CPU_SOCKETS];
  for (u32 i = 0; i < scope.socketCount; ++i)
    words[i] = LocalMmioSadWords(localEntry, static_cast<u8>(scope.sockets[i]), mmioBase);
  WriteSadEntry(scope, words, localEntry);
  // Traced for the first socket only; the guard avoids reading unset words when no socket is in
  // scope.
  if (scope.socketCount > 0) TraceSad(localEntry, words[0]);
  TraceMessage(MAP_TRACE, "MRC TOLM - %dGB\n", static_cast<u32>(tops.tolm >> 30));
  TraceMessage(MAP_TRACE, "MRC TOHM - %dGB\n", static_cast<u32>(tops.tohm >> 30));

  // Every hub gets the same TOLM and TOHM words.
  const HubTopWords top = HubTops(tops);
  for (u32 p = 0; p < scope.iohCount; ++p) {
    const u8 bus = scope.iohBus[p];
    PciCfgWrite32(IohCore(bus, IOH_TOLM), top.tolm);
    PciCfgWrite32(IohCore(bus, IOH_TOHM_LOW), top.tohmLow);
    PciCfgWrite32(IohCore(bus, IOH_TOHM_HIGH), top.tohmHigh);
    const u64 limit =
        MmioHighAddress(PciCfgRead16(IohCore(bus, IOH_MMIOH_LIMIT)), PciCfgRead32(IohCore(bus, IOH_MMIOH_LIMIT_UPPER)));
    // The hub's node ID is bits 21:16 of its route register.
    const u8 nodeId = static_cast<u8>((PciCfgRead32(IohRoute(bus, IOH_NODE_ID)) >> 16) & 0x3F);
    const u8 eid = static_cast<u8>(p + CPU_SAD_ENTRIES - scope.iohCount);
    const SadWords w = HubMmioSadWords(eid, nodeId, limit);
    // A hub's window entry is the same on every socket.
    for (u32 i = 0; i < scope.socketCount; ++i) words[i] = w;
    WriteSadEntry(scope, words, eid);
    TraceSad(eid, w);
  }
}

}  // namespace sillet
