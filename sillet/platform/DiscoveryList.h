// MHUB_DISCOVERY_LIST: what every socket found behind its two branches.
// Each socket fills its own hub record; the boot processor gathers them
// through the command pipe (a hub record crosses the pipe as one package)
// and copies the list to physical memory for the host firmware. The layout
// is therefore a wire format and a host interface at once: packed,
// little-endian, fixed.
#pragma once

#include "../frame/Types.h"
#include "../mrc/WarningLog.h"

namespace sillet {

inline constexpr u32 kMaxHubs = 4;            // MAX_CPU_SOCKETS
inline constexpr u32 kBranchesPerHub = 2;
inline constexpr u32 kDimmRowsPerBranch = 4;
inline constexpr u32 kSpdImageBytes = 152;
inline constexpr u32 kTrainingSaveBytes = 2361;

#pragma pack(push, 1)

// A DIMM row: the pair of lockstepped DIMMs at the same DDR channel and
// slot of the branch's two SMI channels.
struct DimmRowRecord {
  u8 Valid;
  u8 Failed;
  u8 FailureType;
  u8 DimmRowNumber;          // DDR channel + 2 * slot
  struct {
    u8 Addressing;           // (SPD 5 << 2) | (((SPD 4 >> 4) & 3) + 1)
    u8 Organisation;         // SPD 7 + 8, bits 5:3 = rank count
  } Spd[2];                  // per SMI channel
  struct {
    u8 Enabled;
    u8 RankSize;             // 256 MB units
  } Rank[4];
  u8 Reserved16;
  u8 Mapper;
  u8 Reserved18;
  u8 RevisionId;
  u16 DeviceVendorId;
  u8 Reserved22[2];
  u16 ModuleManufacturerId[2];
  u8 Reserved28[4];
  u32 ModuleSerialNumber[2];
};
static_assert(sizeof(DimmRowRecord) == 40);

struct MemBistErrorRecord {
  u16 DimmNumber;
  u8 RankNumber;
  u8 Bank;
  u16 Row;
  u16 Column;
  u8 ByteLane;
  u8 Timeout;
  u32 ErrorAddress;
};
static_assert(sizeof(MemBistErrorRecord) == 14);

struct MemBistErrorLog {
  u8 Count;
  MemBistErrorRecord Record[4];
};
static_assert(sizeof(MemBistErrorLog) == 57);

struct RankMarginRecord {
  u8 Valid;
  s8 RxDqLow[2];
  s8 RxDqHigh[2];
  s8 TxDqLow[2];
  s8 TxDqHigh[2];
  s8 RdVrefLow[2];
  s8 RdVrefHigh[2];
  s8 WrVrefLow[2];
  s8 WrVrefHigh[2];
};
static_assert(sizeof(RankMarginRecord) == 17);

struct BranchRecord {
  u8 PlatformValue;
  u8 CpuStepping;
  u8 BranchId;
  u8 NumOfDimms;
  u8 MapCount;
  u8 ControlByte;
  u8 UncoreFreq;
  u8 Frequency;
  u8 MbType;
  u8 MbRevision;
  u8 CpuType;
  u8 BranchConfig;
  u8 Reserved12[2];
  u32 Status;
  DimmRowRecord DimmRow[kDimmRowsPerBranch];
  u8 IdentBytes[kDimmRowsPerBranch][2][25];
  u8 TrainingSave[kTrainingSaveBytes];
  WarningLog Warnings;
  u8 SpdImage[2][4][kSpdImageBytes];
  MemBistErrorLog MemBistLog[2][2][2];
  u32 ExtendedMemBistRequest;
  RankMarginRecord RankMargin[16];
  u8 SmiChannelByte[2];
};

struct HubRecord {
  u8 HubId;
  u8 NumOfBr;
  u32 Status;
  BranchRecord Branch[kBranchesPerHub];
};

struct MhubDiscoveryList {
  u8 FbdInitMode;
  u8 NumOfHubs;
  u8 Reserved2[5];
  HubRecord Hub[kMaxHubs];
};

#pragma pack(pop)

inline constexpr u32 kBranchRecordSize = 4825;
inline constexpr u32 kHubRecordSize = 9656;
inline constexpr u32 kDiscoveryListSize = 38631;

static_assert(sizeof(BranchRecord) == kBranchRecordSize);
static_assert(offsetof(BranchRecord, Status) == 14);
static_assert(offsetof(BranchRecord, DimmRow) == 18);
static_assert(offsetof(BranchRecord, IdentBytes) == 178);
static_assert(offsetof(BranchRecord, TrainingSave) == 378);
static_assert(offsetof(BranchRecord, Warnings) == 2739);
static_assert(offsetof(BranchRecord, SpdImage) == 2875);
static_assert(offsetof(BranchRecord, MemBistLog) == 4091);
static_assert(offsetof(BranchRecord, ExtendedMemBistRequest) == 4547);
static_assert(offsetof(BranchRecord, RankMargin) == 4551);
static_assert(offsetof(BranchRecord, SmiChannelByte) == 4823);
static_assert(sizeof(HubRecord) == kHubRecordSize);
static_assert(offsetof(HubRecord, Branch) == 6);
static_assert(sizeof(MhubDiscoveryList) == kDiscoveryListSize);
static_assert(offsetof(MhubDiscoveryList, Hub) == 7);

// Where the change-detection word of a DIMM lies inside a branch record's
// training save area (SMI channel c, DDR channel d, slot s).
constexpr u32 ChangeWordOffset(u32 c, u32 d, u32 s) {
  return 393 + 1178 * c + 4 * (2 * d + s);
}

}  // namespace sillet
