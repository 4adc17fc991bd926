// The NegativeLocalBase of a TAD entry: the local space of the entries the
// branch already decodes, read back through the access word.
#include "DecoderWords.h"
#include "MapRegisters.h"
#include "ProgramSadTad.h"

namespace sillet {

u32 ComputeTadOffset(TadEntry& entry, u16 socket, u8 branch, u32 waysCode, const TadEntry* table) {
  u32 limits[TAD_HW_ENTRIES] = {};
  u32 bases[TAD_HW_ENTRIES] = {};
  const u8 eid = entry.Eid < TAD_HW_ENTRIES ? entry.Eid : TAD_HW_ENTRIES;
  for (u8 i = 0; i < eid; ++i) {
    WriteBranchMc(socket, branch, MC_TAD_COMMAND, TadReadWord(i, TAD_SELECT_SYSTEM_LIMIT));
    limits[i] = ReadBranchMc(socket, branch, MC_TAD_READ_DATA);
    WriteBranchMc(socket, branch, MC_TAD_COMMAND, TadReadWord(i, TAD_SELECT_NEGATIVE_LOCAL_BASE));
    bases[i] = ReadBranchMc(socket, branch, MC_TAD_READ_DATA);
  }
  u64 offset = entry.LocalOffset;
  const u32 nlb = TadOffsetFromWords(table, eid, waysCode, limits, bases, offset);
  entry.LocalOffset = offset;
  return nlb;
}

}  // namespace sillet
