// One TAD entry of a node into its branch: NegativeLocalBase, SystemLimit
// and the entry's mapper's MapMemory, each word kept in the entry.
#include "../../frame/Print.h"
#include "DecoderWords.h"
#include "MapRegisters.h"
#include "ProgramSadTad.h"

namespace sillet {

void ProgramTadEntry(TadEntry& entry, TadEntry* table, u8 tolmGb) {
  const u16 socket = (entry.NodeId >> 2) & 0xF;
  const u8 branch = (entry.NodeId >> 1) & 1;
  if (entry.SBA == (static_cast<u64>(tolmGb) << 30)) return;
  // The branch has ten entries and four mappers: an index beyond them
  // would land in a register that does not exist.
  if (entry.Eid >= TAD_HW_ENTRIES || entry.Map >= TAD_MAPPERS) {
    TraceMessage(MAP_ERROR, "MRC CPU TAD Socket%d Branch%d - Eid%d Map%d beyond the branch's decoder, not written\n",
                 socket, branch, entry.Eid, entry.Map);
    return;
  }
  const u32 w = TadWaysCode(entry.Ways);
  const u32 nlb = entry.Size == 0 ? 0 : ComputeTadOffset(entry, socket, branch, w, table);
  const TadWords words = TadEntryWords(entry, nlb);
  const u32 nxm = entry.Size == 0 ? 1 : 0;

  WriteBranchMc(socket, branch, MC_TAD_COMMAND, words.negativeLocalBase);
  entry.NegativeLocalBaseImage = words.negativeLocalBase >> 8;
  const s32 signedBase = static_cast<s32>(static_cast<s16>(nlb & 0xFFFF));
  TraceMessage(MAP_TRACE,
               "MRC CPU TAD Socket%d Branch%d - Eid%d NegativeLocalBase=%dGB (0x%x) PositiveLocalBase=%dMB Shift=%d "
               "Nxm=%d\n",
               socket, branch, entry.Eid, signedBase / 4, nlb, static_cast<u32>(entry.LocalOffset >> 20), w, nxm);

  WriteBranchMc(socket, branch, MC_TAD_COMMAND, words.systemLimit);
  entry.SystemLimitImage = words.systemLimit >> 8;
  TraceMessage(MAP_TRACE, "MRC CPU TAD Socket%d Branch%d - Eid%d SystemLimit=%dGB Shift=%d Nxm=%d\n", socket, branch,
               entry.Eid, (TadLimitOf(entry) + 1) / 4, w, nxm);

  WriteBranchMc(socket, branch, MC_TAD_COMMAND, words.mapMemory);
  entry.MapMemoryImage = words.mapMemory >> 8;
  TraceMessage(MAP_TRACE, "MRC CPU TAD Socket%d Branch%d - Eid%d MapMemory=%dGB Shift=%d Nxm=%d\n", socket, branch,
               entry.Eid, TadLimitOf(entry) >> 2, w, nxm);
  TraceMessage(MAP_TRACE, "MRC CPU TAD Socket%d Branch%d - TADCTRL - 0x%x\n", socket, branch, words.mapMemory);
}

}  // namespace sillet
