// The spare of one node: the row (or the rank of a row) chosen by the
// selection arithmetic, its log lines, the reservation in the node record
// and the spare control registers of the node's branch.
#include "../../frame/Print.h"
#include "MapRegisters.h"
#include "MemoryInstall.h"
#include "Sparing.h"

namespace sillet {

namespace {

// Prints one warning per note bit set in c.Notes, in the fixed order below, so one choice can
// print several lines, for example the missing-DIMM line followed by the line naming the row
// finally taken.
void LogDimmChoice(u8 id, const SpareChoice& c) {
  if (c.Notes & kNoteNoRequest)
    TraceMessage(kTraceMapWarning, "MRC - Node%x's valid SpareDimm = %d. Unable to do DIMM sparing!\n", id, c.Requested);
  if (c.Notes & kNoteTooFewRows)
    TraceMessage(kTraceMapWarning, "MRC - Node%x's valid DIMM(s) = %d. Unable to do DIMM sparing!\n", id, c.UsableRows);
  if (c.Notes & kNoteNoSuchDimm)
    TraceMessage(kTraceMapWarning, "MRC - Node%x's does not have DIMM(s) = %d. Forcing SpareDimm to be last dimm!\n", id,
                 c.Requested);
  // c.Dimm here is the row index ChooseSpareRow settled on, while the earlier lines print
  // c.Requested, the row number the caller asked for.
  if (c.Notes & kNoteAsChosen) TraceMessage(kTraceMapWarning, "MRC - Node%x's DIMM(s) = %d is the SpareDimm!\n", id, c.Dimm);
  if (c.Notes & kNoteNotLargest)
    TraceMessage(kTraceMapWarning,
                 "MRC - Node%x's DIMM(s) = %d is not the largest. Forcing SpareDimm to be another dimm %d!\n", id,
                 c.Rejected, c.Dimm);
  if (c.Notes & kNoteNoneQualifies)
    TraceMessage(kTraceMapWarning,
                 "MRC - Node%x's none of the dimms pass the criteria for sparing, so disabling sparing!\n", id);
}

// code is the caller's request as it stood before SelectSpareRow overwrites it, so the no-request
// line shows the raw value (255 for 0xFF).
void LogRankChoice(u8 id, u8 code, const SpareChoice& c) {
  if (c.Notes & kNoteNoRequest)
    TraceMessage(kTraceMapWarning, "MRC - Node%x's valid SpareRank = %d. Unable to do DIMM sparing!\n", id, code);
  if (c.Notes & kNoteTooFewRows)
    TraceMessage(kTraceMapWarning, "MRC - Node%x's valid DIMM(s) = %d. Unable to do DIMM sparing!\n", id, c.UsableRows);
  if (c.Notes & kNoteOneRank)
    TraceMessage(kTraceMapWarning, "MRC - Node%x's has 1 valid Rank. Unable to do Rank sparing!\n", id);
  if (c.Notes & kNoteNoSuchDimm)
    TraceMessage(kTraceMapWarning, "MRC - Node%x's does not have DIMM(s) = %d. Forcing SpareDimm to be last dimm!\n", id,
                 c.Requested);
  if (c.Notes & kNoteNoSuchRank)
    TraceMessage(kTraceMapWarning, "MRC - Node%x's does not have Rank(s) = %d. Forcing SpareRank to be Highest Rank!\n",
                 id, c.RankAsked);
  // Code holds row index x 4 + rank, so the rank within the DIMM is Code - Dimm x 4; for example,
  // Code 6 with Dimm 1 prints rank 2.
  if (c.Notes & kNoteAsChosen)
    TraceMessage(kTraceMapWarning, "MRC - Node%x's DIMM(s) = %d RANK = %d is the SpareRank!\n", id, c.Dimm,
                 c.Code - c.Dimm * 4);
  if (c.Notes & kNoteNotLargest)
    TraceMessage(kTraceMapWarning,
                 "MRC - Node%x's DIMM(s) = %d is not the largest. Forcing SpareRank to be another dimm %d and Highest "
                 "Rank!\n",
                 id, c.Rejected, c.Dimm);
  if (c.Notes & kNoteNoneQualifies)
    TraceMessage(kTraceMapWarning,
                 "MRC - Node%x's none of the ranks pass the criteria for sparing, so disabling sparing!\n", id);
}

// The spare control word to the node's branch, then the spare enable.
void ProgramSpare(const NodeMemory& node, const SpareChoice& c, u8 mode) {
  // Socket and branch are unpacked from the NodeId layout socket << 2 | branch << 1 | 1; for
  // example, NodeId 7 gives socket 1, branch 1.
  const u8 socket = static_cast<u8>(node.NodeId >> 2);
  const u8 branch = static_cast<u8>((node.NodeId >> 1) & 1);
  // Only rank sparing carries a rank; DIMM sparing passes 0, which SpareControlWord ignores
  // outside kSpareRank anyway.
  const u8 rank = mode == kSpareRank ? static_cast<u8>(c.Code - c.Dimm * 4) : 0;
  // The word names the row's physical RowNumber, not the row index c.Dimm that the choice uses.
  WriteBranchMc(socket, branch, MC_SPARE_CONTROL, SpareControlWord(node.Row[c.Dimm].RowNumber, rank, mode));
  // Only the enable bit is changed; the other bits of the enable register are left as they were.
  ModifyBranchMc(socket, branch, MC_SPARE_ENABLE, MC_SPARE_ENABLE_BIT, MC_SPARE_ENABLE_BIT);
}

}  // namespace

// Returns 0 when a spare was taken and 1 when it was refused; dimm and code are written back in
// both cases, and on refusal both come back as 0xFF.
u32 SelectSpareRow(NodeMemory& node, u8& dimm, u8& code, u8 mode) {
  const SpareChoice c = ChooseSpareRow(node, dimm, code, mode);
  if (mode == kSpareDimm)
    LogDimmChoice(node.NodeId, c);
  else
    LogRankChoice(node.NodeId, code, c);
  dimm = c.Dimm;
  code = c.Code;
  // A refused choice touches neither the spare registers nor the node record.
  if (!c.Chosen) return 1;
  // The registers name the row before the reservation shrinks it.
  ProgramSpare(node, c, mode);
  // Shrinks the chosen row's SizeGb, the node's Usable and the row's mapper size by what the spare
  // takes.
  ReserveSpare(node, c, mode);
  return 0;
}

}  // namespace sillet
