// Sparing and mirroring arithmetic on plain records: which row of a node
// becomes the spare (a whole DIMM row, or one rank of a row), what the
// choice takes out of the node's usable memory, the spare control word, the
// mirror pair table and the two mirror control words of a pair. Nothing
// here touches hardware or logs; SelectSpareRow, ConfigureSparing and
// ConfigureMirroring do that with the results.
#pragma once

#include "../../frame/Types.h"
#include "../../platform/MemSetup.h"
#include "MapperArithmetic.h"
#include "SystemMemory.h"

namespace sillet {

// SpareMode of a node.
inline constexpr u8 kSpareDimm = 1;
inline constexpr u8 kSpareRank = 2;
inline constexpr u8 kNoSpareRequest = 0xFF;

// The spare control word (MC 0x28BC).
inline constexpr u32 kSpareRowShift = 5;      // bits 7:5 row number
inline constexpr u32 kSpareRankShift = 10;    // bits 11:10 rank within the DIMM
inline constexpr u32 kSpareByRankBit = 1u << 12;
constexpr u32 SpareControlWord(u8 rowNumber, u8 rankInDimm, u8 mode) {
  return (static_cast<u32>(rowNumber & 7) << kSpareRowShift) |
         (mode == kSpareRank ? (static_cast<u32>(rankInDimm & 3) << kSpareRankShift) | kSpareByRankBit : 0);
}

// What the selection found out on the way, one bit per log line it owes.
enum SpareNote : u16 {
  kNoteNoRequest = 1u << 0,      // no spare DIMM (mode 1) or rank (mode 2) asked for
  kNoteTooFewRows = 1u << 1,     // mode 1: fewer than two usable rows
  kNoteOneRank = 1u << 2,        // mode 2: one usable row of one rank
  kNoteNoSuchDimm = 1u << 3,     // the row asked for is not usable: the last row is taken
  kNoteNoSuchRank = 1u << 4,     // the rank asked for is not there: the row's highest is taken
  kNoteAsChosen = 1u << 5,       // the candidate is of the largest geometry
  kNoteNotLargest = 1u << 6,     // the candidate gave way to a larger row
  kNoteNoneQualifies = 1u << 7,  // no usable row is of the largest geometry
};

struct SpareChoice {
  bool Chosen = false;
  u16 Notes = 0;
  u8 UsableRows = 0;
  u8 Requested = kNoSpareRequest;   // the DIMM asked for (row number)
  u8 RankAsked = 0;                 // the rank within the DIMM asked for, before forcing
  u8 Rejected = kNoSpareRequest;    // the candidate that gave way
  u8 Dimm = kNoSpareRequest;        // row index of the spare
  u8 Code = kNoSpareRequest;        // row index x 4 + rank (rank sparing)
  u8 Ranks = 0;                     // rank count of the spare row
};

// Leading rows of a node that are valid and not failed (counting stops at
// the first failed row).
u8 UsableRowCount(const NodeMemory& node);

// The spare of one node. dimm: the spare DIMM asked for (row number, 0xFF
// none); code: SpareRank + dimm x 4 (kept to 8 bits); mode 1 or 2.
SpareChoice ChooseSpareRow(const NodeMemory& node, u8 dimm, u8 code, u8 mode);

// What choosing the spare takes out of the node, in GB. DIMM sparing: the
// whole row. Rank sparing with r ranks: one rank (SizeGb / r) is the
// spare; a quad-rank row gives up the adjacent rank as well, because the
// row's own mapper covers half of it.
struct SpareReservation {
  u16 SpareGb = 0;     // the spare itself
  u16 UnusableGb = 0;  // given up beside it (quad-rank rows)
  u16 MappedGb = 0;    // what of the row stays mapped
};
SpareReservation SpareReservationOf(const DimmRowMap& row, u8 mode);

// Marks the chosen row as the spare and takes the reservation out of the
// node: Usable, SpareSize, the row's SizeGb (what stays mapped of it). The
// row's mapper loses the same amount, never below 0.
void ReserveSpare(NodeMemory& node, const SpareChoice& choice, u8 mode);

// The two register values of the mapper that holds a spare rank's row
// without the spare (one member, half the row's ranks), in mapping mode
// `mode`; spareRank is the spare's rank within the row.
MapperValues SpareRankMapperValues(u8 mode, const RowGeometry& g, u8 spareRank);

// ---- mirroring

// The mirror requests of MemSetup as (master, slave) NodeIds per pair p;
// 0 for an empty pair. modeBits receives byte 3 as the pairs use it (with
// hemisphere mode, bit p + 2 copies bit p).
struct MirrorPairs {
  u8 Master[4] = {};
  u8 Slave[4] = {};
  u8 ModeBits = 0;
};
MirrorPairs BuildMirrorPairs(const MemSetup& setup);

// The mirror control words of a pair (NodeIds), for MirrorControl and MC 0x206C.
u32 MasterMirrorControl(u8 masterId, u8 slaveId, const MemSetup& setup, u8 modeBits, u32 pair);
u32 SlaveMirrorControl(u8 masterId, u8 slaveId);

// Why a pair cannot mirror, or kMirrorPairOk.
enum MirrorVerdict : u8 { kMirrorPairOk, kMirrorPairDegraded, kMirrorSameNode, kMirrorNoMemory, kMirrorMasterLarger };
MirrorVerdict JudgeMirrorPair(const NodeMemory& master, const NodeMemory& slave);

}  // namespace sillet
