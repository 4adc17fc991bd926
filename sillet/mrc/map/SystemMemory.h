// The node memory map handed to the host firmware at 0x100000: per node
// (one branch of one socket) its DIMM rows, mapper sizes and target address
// decoder (TAD) table, the system address decoder (SAD) table and the
// system totals. Byte-packed and little-endian: its layout is a host
// interface.
#pragma once

#include <stddef.h>

#include "../../frame/Types.h"
#include "../../platform/MemSetup.h"
#include "../Mrc.h"

namespace sillet {

inline constexpr u32 MAX_MEMORY_NODES = 8;
inline constexpr u32 kNodeDimmRows = 4;
inline constexpr u32 kNodeTadSlots = 16;
inline constexpr u32 kSadSlots = 26;
inline constexpr u32 kMaxMappers = 4;
// The interleave builders never go past this many SAD entries.
inline constexpr u8 kSadEntryLimit = 12;
// A branch's memory controller decodes through TAD entries 0 to 9 only.
inline constexpr u8 kTadHardwareEntries = 10;
inline constexpr s32 kNodeBaseUnplaced = -1;
inline constexpr u8 kNoNode = 0xFF;

// MapState of a DIMM row.
inline constexpr u8 kRowUnmapped = 0;
inline constexpr u8 kRowMapped = 1;
inline constexpr u8 kRowNeverMapped = 0xFF;

// MirrorRole of a node.
inline constexpr u8 kMirrorNone = 0;
inline constexpr u8 kMirrorMaster = 1;
inline constexpr u8 kMirrorSlave = 2;

#pragma pack(push, 1)

struct DimmRowMap {
  u8 MapState;      // 0x00
  u8 Spare;         // 0x01
  u16 SizeGb;       // 0x02
  u32 Sba;          // 0x04: GB
  u8 Valid;         // 0x08
  u8 Failed;        // 0x09
  u8 FailedCopy;    // 0x0A
  u8 RowNumber;     // 0x0B
  u8 Geometry[4];   // 0x0C: addressing and organisation bytes, SMI channels 0 and 1
  u16 Mapper;       // 0x10
  u8 Reserved12[6]; // 0x12
};
static_assert(sizeof(DimmRowMap) == 24);

struct TadEntry {
  u8 Did;              // 0x00
  u8 Eid;              // 0x01
  u8 Attr;             // 0x02
  u8 Map;              // 0x03
  u8 Ways;             // 0x04
  u8 NodeId;           // 0x05
  u8 Reserved06;       // 0x06
  u16 Size;            // 0x07: GB of system space, all ways together
  u8 Reserved09[4];    // 0x09
  u64 LocalOffset;     // 0x0D
  u64 LBA;             // 0x15
  u64 SBA;             // 0x1D
  u32 NegativeLocalBaseImage;  // 0x25
  u32 SystemLimitImage;        // 0x29
  u32 MapMemoryImage;          // 0x2D
};
static_assert(sizeof(TadEntry) == 49);
static_assert(offsetof(TadEntry, LBA) == 0x15);
static_assert(offsetof(TadEntry, MapMemoryImage) == 0x2D);

struct SadEntry {
  u8 Did;            // 0x00
  u8 Eid;            // 0x01
  u8 Attr;           // 0x02
  u8 Ways;           // 0x03
  u8 NodeShare;      // 0x04
  u8 ShareUnit;      // 0x05
  u8 Reserved06;     // 0x06
  u16 Size;          // 0x07: GB
  u32 Nxm;           // 0x09
  u64 Base;          // 0x0D: bytes
  u16 TgtList[16];   // 0x15
  u16 TgtList2[8];   // 0x35
};
static_assert(sizeof(SadEntry) == 69);
static_assert(offsetof(SadEntry, Base) == 0x0D);
static_assert(offsetof(SadEntry, TgtList2) == 0x35);

struct NodeMemory {
  u8 NodeId;         // 0x00
  u8 LegacySocket;   // 0x01
  u8 Excluded;       // 0x02
  u8 Frequency;      // 0x03
  u8 MbType;         // 0x04
  u8 MbRevision;     // 0x05
  u8 MirrorRole;     // 0x06
  u8 TadCount;       // 0x07
  u8 MapCount;       // 0x08
  u8 BranchConfig;   // 0x09
  u16 MapSize[4];    // 0x0A: GB
  u16 MapFree[4];    // 0x12: 256 MB units
  u16 Total;         // 0x1A
  u16 Usable;        // 0x1C
  u16 Used;          // 0x1E
  u16 SpareSize;     // 0x20
  s32 Base;          // 0x22: GB, -1 = not placed
  u64 MapLba[4];     // 0x26: bytes
  u32 MirrorControl; // 0x46
  DimmRowMap Row[kNodeDimmRows];   // 0x4A
  TadEntry Tad[kNodeTadSlots];     // 0xAA
};
static_assert(sizeof(NodeMemory) == 954);
static_assert(offsetof(NodeMemory, Base) == 0x22);
static_assert(offsetof(NodeMemory, MapLba) == 0x26);
static_assert(offsetof(NodeMemory, Row) == 0x4A);
static_assert(offsetof(NodeMemory, Tad) == 0xAA);

struct SystemMemory {
  NodeMemory Node[MAX_MEMORY_NODES];  // 0x0000
  SadEntry Sad[kSadSlots];            // 0x1DD0
  u8 CpuType;                         // 0x24D2
  u8 MinCpuStepping;                  // 0x24D3
  u8 Constant24D4;                    // 0x24D4: 2 once a branch is gathered
  u8 MbType;                          // 0x24D5
  u8 MinMbRevision;                   // 0x24D6
  u8 Reserved24D7;                    // 0x24D7
  u8 MirrorEnable;                    // 0x24D8
  u8 Hemisphere;                      // 0x24D9
  u8 SadCount;                        // 0x24DA
  u16 UsableMemory;                   // 0x24DB
  u8 Reserved24DD[2];                 // 0x24DD
  u16 TotalMemory;                    // 0x24DF
  u16 FailedMemory;                   // 0x24E1
  u16 MirrorReserved;                 // 0x24E3
  u16 SpareReserved;                  // 0x24E5
  u8 Reserved24E7[4];                 // 0x24E7
  u8 SetupCopy[kMemSetupSize];        // 0x24EB
  u8 InterleaveSupported;             // 0x25B4
  u16 MirroringCapability[MAX_MEMORY_NODES];  // 0x25B5
  u8 SpareCapability[MAX_MEMORY_NODES];       // 0x25C5
  u8 Reserved25CD[4];                         // 0x25CD
};
static_assert(sizeof(SystemMemory) == kSystemMemorySize);
static_assert(offsetof(SystemMemory, Sad) == 0x1DD0);
static_assert(offsetof(SystemMemory, CpuType) == 0x24D2);
static_assert(offsetof(SystemMemory, SadCount) == 0x24DA);
static_assert(offsetof(SystemMemory, UsableMemory) == 0x24DB);
static_assert(offsetof(SystemMemory, TotalMemory) == 0x24DF);
static_assert(offsetof(SystemMemory, SetupCopy) == 0x24EB);
static_assert(offsetof(SystemMemory, InterleaveSupported) == 0x25B4);
static_assert(offsetof(SystemMemory, SpareCapability) == 0x25C5);

#pragma pack(pop)

// NodeId of a branch: socket << 2 | branch << 1 | 1.
constexpr u8 NodeIdOf(u32 nodeIndex) {
  return static_cast<u8>(((nodeIndex >> 1) << 2) | ((nodeIndex & 1) << 1) | 1);
}
// Node index (socket x 2 + branch) of a NodeId.
constexpr u32 NodeIndexOf(u8 nodeId) { return ((nodeId >> 2) & 0xF) * 2 + ((nodeId >> 1) & 1); }

}  // namespace sillet
