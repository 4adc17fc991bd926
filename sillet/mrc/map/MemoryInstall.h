// The memory install step: once every socket has initialised its
// branches, the boot processor turns the discovery list into the node
// memory map, groups each branch's DIMM rows into mappers, interleaves the
// nodes and programs the address decoders of every socket.
#pragma once

#include "../../frame/TraceLevels.h"
#include "../../frame/Types.h"
#include "../../platform/DiscoveryList.h"
#include "../../platform/MemSetup.h"
#include "../Host.h"
#include "../McRegisters.h"
#include "MapperArithmetic.h"
#include "SystemMemory.h"

namespace sillet {

// Trace levels of the install step.
inline constexpr u32 kTraceInstall = TRACE_MRC;     // banners
inline constexpr u32 kTraceHubList = TRACE_HUB_LIST; // the discovery list report
inline constexpr u32 kTraceMap = TRACE_MAP;          // the map as it is built
inline constexpr u32 kTraceMapWarning = TRACE_MAP_WARNING;
inline constexpr u32 kTraceMapError = TRACE_ERROR;

// A sparing map with every node's field 0xF: no spare chosen anywhere.
inline constexpr u32 kNoSparingMap = 0xFFFFFFFF;

// MemSetup bytes the mapper step reads that have no field name of their
// own in the settings block.
inline u8 AddressMappingMode(const MemSetup& s) { return s.Reserved12[0]; }    // 0x12
inline u8 MapperOption13(const MemSetup& s) { return s.Reserved12[1]; }      // 0x13
inline u8 MapperOption14(const MemSetup& s) { return s.Reserved12[2]; }       // 0x14
inline u8 MapperOption1B(const MemSetup& s) { return s.HostByte1B; }               // 0x1B
inline u8 MapperOption1C(const MemSetup& s) { return s.Reserved1C[0]; }      // 0x1C
inline bool MapperPerGeometry(const MemSetup& s) { return s.Reserved20[3] != 0; }  // 0x23: 0 = per row
inline constexpr u32 kOptionMapperBit25 = 1u << 30;

// The two registers of mapper m (0 to 3) in the branch's controller block.
constexpr u16 RowColumnRegister(u32 m) { return static_cast<u16>(MC_MAPPER_ROW_COLUMN + 4 * m); }
constexpr u16 DimmRankBankRegister(u32 m) { return static_cast<u16>(MC_MAPPER_DIMM_RANK_BANK + 4 * m); }

// map must be zero-filled. Returns 0, or MRC_STRUCTURE_FAILURE when the
// setup names no discovery list. The list at setup.DiscoveryListAddress is
// left as it was found.
u32 FbdMemoryInstall(Host& host, SystemMemory& map, MemSetup& setup);

// The map build, in order: gathering, capabilities, the RAS checks,
// sparing, mappers, hemisphere check, mirroring, interleave, decoders.
void DoMemoryInterleave(MhubDiscoveryList& list, SystemMemory& map, MemSetup& setup);

// Node records and totals from the working branches of the list. Stops the
// machine (0xE1) when there is no memory at all. Returns 0.
u32 GatherMemoryMaps(SystemMemory& map, const MhubDiscoveryList& list, u8 legacySocket);
// The gathering alone: no report, no stop.
void GatherNodeMemory(SystemMemory& map, const MhubDiscoveryList& list, u8 legacySocket);

// InterleaveSupported, MirroringCapability and SpareCapability.
void ComputeRasCapabilities(SystemMemory& map);

// Every gathered node starts unplaced (Base -1).
void ResetNodeBases(SystemMemory& map);

// The DIMM mappers of every branch of the list, then each node's mapper
// sizes. sparingMap holds a 4-bit spare code per node.
void MapDimmRows(SystemMemory& map, MhubDiscoveryList& list, const MemSetup& setup, u32 sparingMap);

// One branch's mappers: grouping, register values, the mapper order and
// the mapper options. Rows that fit no mapper are marked failed (type 4)
// in the list.
void BuildBranchMappers(MhubDiscoveryList& list, u32 hubIndex, u32 branch, const MemSetup& setup, u8 spareField);

// Reorders the branch's programmed mappers largest first, renumbering the
// rows of the list and the row fields.
void SortMappersBySize(u8 socket, u8 branch, BranchRecord& record, MapperPlan& plan, const MapperRowInput* rows);

// Sparing: each requesting node's spare, reserved and programmed; returns
// the sparing map (4 bits per node: the spare row index, or row x 4 + rank).
u32 ConfigureSparing(SystemMemory& map, MemSetup& setup);
// One node's spare: 0 when chosen and programmed (dimm and code then name
// it), 1 when the node cannot spare (both 0xFF or as asked).
u32 SelectSpareRow(NodeMemory& node, u8& dimm, u8& code, u8 mode);
// Mirroring: the requested pairs checked, recorded in the node records and
// programmed; MemSetup keeps only the pairs that took effect.
void ConfigureMirroring(SystemMemory& map, MemSetup& setup, u8 legacySocket);
// The mapper of the half of the spare rank's row that holds no spare.
void AddSpareRankMapper(BranchRecord& record, u8 socket, u8 branch, u8 spareField, MapperPlan& plan);

// The interleave: SAD and TAD tables, then the decoder programming.
void InterleaveMemoryNodes(SystemMemory& map, MemSetup& setup, u8 legacySocket);

// Trace report of a discovery list.
void PrintMemoryHubList(const MhubDiscoveryList& list);

}  // namespace sillet
