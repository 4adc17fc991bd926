// Node interleave: the node list, the interleave algorithms that fill the
// SAD table and every node's TAD table of SYSTEM_MEMORY, and the choice
// among them. Pure arithmetic on the record: TOLM comes in as a number
// (whole GB), nothing touches hardware. A failure returns the fatal code
// (MRC_FATAL_*) for the caller to stop with; 0 is success.
#pragma once

#include "../../frame/Types.h"
#include "SystemMemory.h"

namespace sillet {

using MapStatus = u32;
inline constexpr MapStatus kMapOk = 0;

// Interleave types of MemSetup byte 0.
inline constexpr u8 kInterleaveNone = 0;
inline constexpr u8 kInterleaveBranchPairs = 1;
inline constexpr u8 kInterleaveQuads = 2;
inline constexpr u8 kInterleaveAll = 3;

// Amount that means the whole UsableMemory.
inline constexpr u16 kWholeUsableMemory = 0xFFFF;
// A non-interleaved entry never starts at this GB.
inline constexpr u16 kMaxBaseGb = 0xFFFF;

// A list of node indices in mapping order; empty slots hold kNoNode.
using NodeList = u8[MAX_MEMORY_NODES];

// The GB at which the mapped system space continues: the end of the last
// SAD entry (0 with none). Memory continues right after a group that ends
// below TOLM; the TOLM hole is then added when the next group reaches it.
u16 NextSadBaseGb(const SystemMemory& map);

// Fills list. Under hot plug (hotPlug non-zero) the legacy socket's nodes
// come first; it fails with 0xF3 when neither has usable memory.
MapStatus BuildNodeList(const SystemMemory& map, u8 hotPlug, u8 legacySocket, NodeList& list);

// Type 0: one node after another from startGb, SAD entries from firstEntry.
MapStatus MapNodesNonInterleaved(SystemMemory& map, const NodeList& list, u8 attr, u8 firstEntry, u16 startGb,
                                 u8 tolmGb);
// Type 1: a socket's two branches interleaved with each other.
MapStatus InterleaveBranchPairs(SystemMemory& map, const NodeList& list, u8 attr, u8 tolmGb);
// Type 2: groups of four nodes in list order.
MapStatus InterleaveNodeQuads(SystemMemory& map, const NodeList& list, u8 attr, u8 tolmGb);
// The listed nodes in 1 GB steps (eight nodes with TOLM other than 2 GB go
// to InterleaveNodes256M).
MapStatus InterleaveNodesGb(SystemMemory& map, const NodeList& list, u8 attr, u16 amountGb, u8 tolmGb);
// The listed nodes in 256 MB steps, bounded by DIMM mapper boundaries.
MapStatus InterleaveNodes256M(SystemMemory& map, const NodeList& list, u8 attr, u16 amountGb, u8 tolmGb);

// Places size256 (256 MB units) of the node's memory at system GB sbaGb,
// interleaved ways ways, into its TAD table, mapper by mapper. Fails with
// 0xF5 when the node's mappers cannot hold it, when the piece would need a
// TAD entry the branch does not have, or when a piece is not a whole GB of
// system space (its limit could not be expressed).
MapStatus BuildNodeTad(NodeMemory& node, u8 attr, u32 sbaGb, u32 size256, u8 ways);

// The entry of the interleave step: hot plug and hemisphere decide the
// type (MemSetup byte 0 may be rewritten), then the node list and the
// chosen algorithm fill the tables. socketsToProgram receives the number
// of sockets whose decoders the programming step must write.
MapStatus BuildInterleaveTables(SystemMemory& map, MemSetup& setup, u8 legacySocket, u8 tolmGb,
                                u8& socketsToProgram);

// The socket whose nodes come first: socket 0 when hot plug is requested
// without all sockets, else the boot processor's socket.
u8 ChooseLegacySocket(const MemSetup& setup, u8 sbspSocket);

// Both branches of every socket are gathered from the same socket and
// hold equal usable memory.
bool CheckHemisphereBranches(const SystemMemory& map);

// The memory a DIMM row gives its mapper: nothing for a failed row or the
// spare DIMM, else its SizeGb (for the row that holds the spare rank the
// sparing step has already halved SizeGb, which is all that is withheld).
u16 RowMappedSize(const DimmRowMap& row, u8 spareMode);
// MapSize and MapFree of a node from its rows, rows in order up to the
// first one that is not valid.
void ComputeNodeMapSizes(NodeMemory& node, u8 spareMode);

// Stops with the code of a failed step; returns on success.
void StopOnMapFailure(MapStatus status);

}  // namespace sillet
