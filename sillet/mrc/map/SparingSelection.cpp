// The choice of a node's spare row and what it reserves, on plain records.
#include "MapperArithmetic.h"
#include "Sparing.h"

namespace sillet {

namespace {

// A row's geometry is decoded from its SMI channel 0 and 1 bytes only.
RowGeometry RowGeometryOf(const DimmRowMap& row) { return GeometryOf(row.Geometry[0], row.Geometry[1]); }

u8 Larger(u8 a, u8 b) { return a > b ? a : b; }

// Takes each field's maximum separately, so the result may match no single row. For example, rows
// {RowCode 4, ColumnCode 2} and {3, 3} give {4, 3}, and DIMM sparing then refuses with
// kNoteNoneQualifies. Zero rows give all zeros.
RowGeometry LargestGeometry(const NodeMemory& node, u8 rows) {
  RowGeometry g{0, 0, 0, 0};
  for (u32 r = 0; r < rows; ++r) {
    const RowGeometry x = RowGeometryOf(node.Row[r]);
    g.RowCode = Larger(g.RowCode, x.RowCode);
    g.ColumnCode = Larger(g.ColumnCode, x.ColumnCode);
    g.BankCode = Larger(g.BankCode, x.BankCode);
    g.Ranks = Larger(g.Ranks, x.Ranks);
  }
  return g;
}

bool SameAddressWidths(const RowGeometry& a, const RowGeometry& b) {
  return a.RowCode == b.RowCode && a.ColumnCode == b.ColumnCode && a.BankCode == b.BankCode;
}
// True if any one width exceeds, so two rows can each be wider than the other.
bool WiderSomewhere(const RowGeometry& a, const RowGeometry& than) {
  return a.RowCode > than.RowCode || a.ColumnCode > than.ColumnCode || a.BankCode > than.BankCode;
}

// The first usable row with this row number, or the last usable row.
u8 CandidateFor(const NodeMemory& node, u8 rows, u8 rowNumber, SpareChoice& c) {
  for (u8 r = 0; r < rows; ++r)
    if (node.Row[r].RowNumber == rowNumber) return r;
  c.Notes |= kNoteNoSuchDimm;
  return static_cast<u8>(rows - 1);
}

// Keeps the notes gathered so far and clears Dimm and Code, so the caller receives 0xFF for both.
SpareChoice Refuse(SpareChoice c, u16 note) {
  c.Notes |= note;
  c.Chosen = false;
  c.Dimm = kNoSpareRequest;
  c.Code = kNoSpareRequest;
  return c;
}

}  // namespace

// Counting stops at the first invalid or failed row, so a good row after it is never considered.
u8 UsableRowCount(const NodeMemory& node) {
  u8 n = 0;
  while (n < kNodeDimmRows && node.Row[n].Valid != 0 && node.Row[n].Failed == 0) ++n;
  return n;
}

SpareChoice ChooseSpareRow(const NodeMemory& node, u8 dimm, u8 code, u8 mode) {
  SpareChoice c;
  c.UsableRows = UsableRowCount(node);
  c.Requested = dimm;
  c.Dimm = dimm;
  c.Code = code;
  const u8 rows = c.UsableRows;
  const RowGeometry largest = LargestGeometry(node, rows);

  if (mode == kSpareDimm) {
    if (dimm == kNoSpareRequest) return Refuse(c, kNoteNoRequest);
    if (rows < 2) return Refuse(c, kNoteTooFewRows);
    u8 candidate = CandidateFor(node, rows, dimm, c);
    // DIMM sparing wants the candidate to match the largest geometry; otherwise the first usable
    // row that does match takes its place.
    if (SameGeometry(RowGeometryOf(node.Row[candidate]), largest)) {
      c.Notes |= kNoteAsChosen;
    } else {
      u8 found = kNoSpareRequest;
      for (u8 r = 0; r < rows && found == kNoSpareRequest; ++r)
        if (SameGeometry(RowGeometryOf(node.Row[r]), largest)) found = r;
      if (found == kNoSpareRequest) return Refuse(c, kNoteNoneQualifies);
      c.Notes |= kNoteNotLargest;
      c.Rejected = candidate;
      candidate = found;
    }
    c.Chosen = true;
    c.Dimm = candidate;
    c.Ranks = RowGeometryOf(node.Row[candidate]).Ranks;
    return c;
  }

  // In rank mode, code / 4 is the row number asked for and code % 4 the rank; for example, code 6
  // asks for row number 1, rank 2.
  if (code == kNoSpareRequest) return Refuse(c, kNoteNoRequest);
  // No usable row at all (row 0 failed): there is nothing to spare from.
  if (rows == 0) return Refuse(c, kNoteTooFewRows);
  // A lone single-rank row would have nothing left to map beside its spare.
  if (rows == 1 && RowGeometryOf(node.Row[0]).Ranks == 1) return Refuse(c, kNoteOneRank);
  u8 candidate = CandidateFor(node, rows, static_cast<u8>(code / 4), c);
  // The row number from code is replaced by the candidate's row index.
  u8 spare = static_cast<u8>(code % 4 + candidate * 4);
  u8 ranks = RowGeometryOf(node.Row[candidate]).Ranks;
  // Zero ranks are treated as one so that ranks - 1 cannot wrap.
  if (ranks == 0) ranks = 1;
  c.RankAsked = static_cast<u8>(spare - candidate * 4);
  // Example: candidate 1 with 2 ranks and rank 3 asked gives spare 7; RankAsked 3 exceeds 1, so
  // the spare becomes 1 x 4 + 1 = 5, that row's highest rank.
  if (c.RankAsked > ranks - 1 || spare > rows * 4 - 1) {
    c.Notes |= kNoteNoSuchRank;
    spare = static_cast<u8>(candidate * 4 + ranks - 1);
  }
  const RowGeometry g = RowGeometryOf(node.Row[candidate]);
  // Rank sparing compares only the row, column and bank widths; rank counts are ignored.
  if (SameAddressWidths(g, largest)) {
    c.Notes |= kNoteAsChosen;
  } else {
    u8 found = kNoSpareRequest;
    // The replacement is the first row wider anywhere than the candidate, which need not be the
    // largest geometry; its highest rank becomes the spare.
    for (u8 r = 0; r < rows && found == kNoSpareRequest; ++r)
      if (WiderSomewhere(RowGeometryOf(node.Row[r]), g)) found = r;
    if (found == kNoSpareRequest) return Refuse(c, kNoteNoneQualifies);
    c.Notes |= kNoteNotLargest;
    c.Rejected = candidate;
    candidate = found;
    ranks = RowGeometryOf(node.Row[candidate]).Ranks;
    if (ranks == 0) ranks = 1;
    spare = static_cast<u8>(candidate * 4 + ranks - 1);
  }
  c.Chosen = true;
  c.Dimm = candidate;
  c.Code = spare;
  c.Ranks = ranks;
  return c;
}

// Example: a quad-rank 8 GB row gives spare 2, mapped 4, unusable 2; a dual-rank 4 GB row gives
// spare 2, mapped 2, unusable 0. DIMM sparing, or a single-rank row, spares the whole row and
// leaves nothing mapped.
SpareReservation SpareReservationOf(const DimmRowMap& row, u8 mode) {
  SpareReservation s;
  const u8 ranks = GeometryOf(row.Geometry[0], row.Geometry[1]).Ranks;
  if (mode != kSpareRank || ranks <= 1) {
    s.SpareGb = row.SizeGb;
    return s;
  }
  s.SpareGb = static_cast<u16>(row.SizeGb / ranks);
  // The row's own mapper covers the half of its ranks without the spare.
  s.MappedGb = static_cast<u16>(row.SizeGb / 2);
  // Whatever of the row is neither spare nor mapped is given up: the rank
  // beside the spare on a quad-rank row, and the rounding of ranks smaller
  // than 1 GB, so that the node never counts memory no mapper holds.
  s.UnusableGb = static_cast<u16>(row.SizeGb - s.SpareGb - s.MappedGb);
  return s;
}

void ReserveSpare(NodeMemory& node, const SpareChoice& choice, u8 mode) {
  if (!choice.Chosen || choice.Dimm >= kNodeDimmRows) return;
  DimmRowMap& row = node.Row[choice.Dimm];
  const SpareReservation s = SpareReservationOf(row, mode);
  const u16 taken = static_cast<u16>(s.SpareGb + s.UnusableGb);
  row.Spare = 1;
  row.MapState = kRowMapped;
  // Usable and the mapper size are clamped at 0 rather than wrapping.
  node.Usable = static_cast<u16>(node.Usable > taken ? node.Usable - taken : 0);
  node.SpareSize = s.SpareGb;
  if (row.Mapper < kMaxMappers) {
    u16& size = node.MapSize[row.Mapper];
    size = static_cast<u16>(size > taken ? size - taken : 0);
    // MapFree is reset to the whole remaining mapper size, converted to 256 MB units (GB x 4).
    node.MapFree[row.Mapper] = static_cast<u16>(size * 4);
  }
  // SizeGb is overwritten last because the reservation above was computed from its old value.
  row.SizeGb = s.MappedGb;
}

// ---- mirroring

MirrorPairs BuildMirrorPairs(const MemSetup& setup) {
  MirrorPairs p;
  p.ModeBits = setup.MirrorModeBits;
  // Without hemisphere mode, each of the four requests names node indices; a pair that is empty,
  // names the same node twice or is out of range stays 0.
  if (setup.HemisphereMode == 0) {
    for (u32 k = 0; k < 4; ++k) {
      const u8 m = setup.MirrorMaster[k], s = setup.MirrorSlave[k];
      if (m == kNoNode || s == kNoNode || m == s || m >= MAX_MEMORY_NODES || s >= MAX_MEMORY_NODES) continue;
      p.Master[k] = NodeIdOf(m);
      p.Slave[k] = NodeIdOf(s);
    }
    return p;
  }
  // In hemisphere mode only requests 0 and 1 are read, as socket-sized halves: branch b lands in
  // pair k + 2b. For example, master 1, slave 2 at k = 0 gives pair 0 as NodeIds 5/9 and pair 2 as
  // 7/11.
  for (u32 k = 0; k < 2; ++k) {
    // Bit k is copied into bit k + 2 before the validity check, so the copy happens even for a
    // skipped pair.
    p.ModeBits = static_cast<u8>((p.ModeBits & ~(1u << (k + 2))) | (((p.ModeBits >> k) & 1u) << (k + 2)));
    const u8 m = setup.MirrorMaster[k], s = setup.MirrorSlave[k];
    if (m == kNoNode || s == kNoNode || m == s || m >= MAX_MEMORY_NODES / 2 || s >= MAX_MEMORY_NODES / 2) continue;
    for (u32 b = 0; b < 2; ++b) {
      p.Master[k + 2 * b] = NodeIdOf(m * 2u + b);
      p.Slave[k + 2 * b] = NodeIdOf(s * 2u + b);
    }
  }
  return p;
}

u32 MasterMirrorControl(u8 masterId, u8 slaveId, const MemSetup& setup, u8 modeBits, u32 pair) {
  // Mode 3 applies when MirrorRequest is 2 or the pair's mode bit is set, otherwise mode 2. Slave
  // id goes in bits 4:0, master id in 9:5, mode from bit 10, and the low six MirrorControl bits
  // from bit 16.
  const u32 mode = (setup.MirrorRequest == 2 || ((modeBits >> pair) & 1u)) ? 3 : 2;
  return (slaveId & 0x1Fu) | ((masterId & 0x1Fu) << 5) | (mode << 10) | ((setup.MirrorControl & 0x3Fu) << 16);
}

u32 SlaveMirrorControl(u8 masterId, u8 slaveId) {
  // The slave's word swaps the two id fields and sets bit 14.
  return (masterId & 0x1Fu) | ((slaveId & 0x1Fu) << 5) | (1u << 14);
}

MirrorVerdict JudgeMirrorPair(const NodeMemory& master, const NodeMemory& slave) {
  // Checks run in order: same node, then missing memory, then a larger master. A smaller master is
  // degraded, and equal sizes are accepted.
  if (master.NodeId == slave.NodeId) return kMirrorSameNode;
  if (master.Usable == 0 || slave.Usable == 0) return kMirrorNoMemory;
  if (master.Usable > slave.Usable) return kMirrorMasterLarger;
  return master.Usable < slave.Usable ? kMirrorPairDegraded : kMirrorPairOk;
}

}  // namespace sillet
