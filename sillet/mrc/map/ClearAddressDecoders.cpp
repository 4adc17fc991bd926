// Every decoder back to "no memory" before the map is written: DRAM
// decoding off, SAD limits at the top, the TADs and mappers of every
// populated branch empty, and the hubs' DRAM decoder entries invalid up to
// the first entry that belongs to the peer ranges.
#include "../../frame/Registers.h"
#include "DecoderWords.h"
#include "MapRegisters.h"
#include "ProgramSadTad.h"

namespace sillet {

namespace {

constexpr u32 kSadLimitCleared = 0xFFFF;
// A valid hub entry whose first slot names no memory node (bits 17:16 of
// word 0 clear) belongs to the QuickPath stage's peer ranges.
constexpr bool IsPeerEntry(u32 word0) { return (word0 & IOH_SAD_VALID) && ((word0 >> 16) & 3) == 0; }

}  // namespace

void ClearAddressDecoders(const SystemMemory&, const DecoderScope& scope) {
  for (u32 i = 0; i < scope.socketCount; ++i) {
    const u16 s = scope.sockets[i];
    ModifySad(s, SAD_CONTROL, SAD_DRAM_ENABLE, 0);
    for (int e = CPU_SAD_ENTRIES - 1; e >= 0; --e)
      WriteSad(s, static_cast<u16>(CPE_CSR_SAD_CAMARY + 4 * e), kSadLimitCleared);
    for (u8 b = 0; b < 2; ++b) {
      if (ReadBranchMc(s, b, MC_POPULATION) == 0) continue;
      for (int t = TAD_HW_ENTRIES - 1; t >= 0; --t) {
        WriteBranchMc(s, b, MC_TAD_COMMAND, TadClearWord(static_cast<u8>(t), TAD_SELECT_NEGATIVE_LOCAL_BASE));
        WriteBranchMc(s, b, MC_TAD_COMMAND, TadClearWord(static_cast<u8>(t), TAD_SELECT_SYSTEM_LIMIT));
      }
      for (int m = TAD_MAPPERS - 1; m >= 0; --m)
        WriteBranchMc(s, b, MC_TAD_COMMAND, TadClearWord(static_cast<u8>(m), TAD_SELECT_MAP_MEMORY));
    }
  }
  for (u32 h = 0; h < scope.iohCount; ++h) {
    const u8 bus = scope.iohBus[h];
    for (u32 j = 0; j < IOH_DRAM_ENTRIES; ++j) {
      PciCfgModify32(IohRoute(bus, IOH_SAD_INDEX), FieldMask(3, 0), j);
      if (IsPeerEntry(PciCfgRead32(IohRoute(bus, IOH_SAD_DATA0)))) break;
      PciCfgWrite32(IohRoute(bus, IOH_SAD_DATA0), 0);
    }
  }
}

}  // namespace sillet
