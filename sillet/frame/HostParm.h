// HostParm: the 2965-byte QuickPath host parameter block. The QuickPath
// stage builds it (zeroed, defaults, platform overrides, then what it
// discovers), the host keeps it between the two entry calls, and mode 1
// saves it at HOST_PARM_SAVE_ADDRESS for later boot phases. Byte-packed,
// little-endian; every offset below is part of the contract with the host.
#pragma once

#include <stddef.h>

#include "Types.h"

namespace sillet {

constexpr u32 HOST_PARM_SIZE = 2965;
constexpr PhysAddr HOST_PARM_SAVE_ADDRESS = 0x0010BCB8;

// Processor model codes (CPUID 1, EAX bits 7-4).
constexpr u8 BMP_MODEL = 14;
constexpr u8 WSM_EX_MODEL = 15;
constexpr u8 BMP_C0_STEPPING = 5;
constexpr u8 STEPPING_UNKNOWN = 15;

// Boot paths (byte BootPath), chosen by SocketInfoRegister.
constexpr u8 BOOT_PATH_FIRST = 8;   // SocketInfoRegister 0: first pass after power-on
constexpr u8 BOOT_PATH_WARM = 4;    // bit 31 set: short pass after a speed change
constexpr u8 BOOT_PATH_FULL = 2;

#pragma pack(push, 1)

struct CpuTopologyRecord {          // 488 bytes, one per CPU socket
  u32 Node;
  u32 Link[4];
  u32 Tree[8];
  u32 SliceErrors[10][3];           // +52: slice registers 0x68, 0x6C, 0x70
  u32 SystemErrors[4];              // +172: 0x1058, 0x105C, 0x1858, 0x185C
  u32 Bbox0Error;                   // +188: 0x205C
  u32 Bbox1Error;                   // +192: 0x305C
  u32 PortErrors[8][2];             // +196: router port +0x8C, +0x94
  u32 PboxErrors[4][3];             // +260: f0 0x80, f0 0x90, f2 0x68 & 0xF0000
  u32 BranchRegisters[2][17];       // +308: memory branch snapshot
  u32 BranchErrors[2][2];           // +444: 0xC090/0xC268, 0xC890/0xCA68
  u32 MiscErrors[7];                // +460: 0x6044-0x6054, 0x8088, 0x808C
};

struct IohResourceRecord {          // 210 bytes, one per IOH socket
  u32 Node;
  u32 Link[2];
  u32 Tree[8];
  u8 BusBase;                       // +44; an absent IOH has 255 ...
  u8 BusLimit;                      // ... and 0
  u16 LegacyIoBase;
  u16 LegacyIoLimit;
  u32 ConfigBase;
  u32 ConfigLimit;
  u16 IoApicBase;
  u16 IoApicLimit;
  u32 MmioLowBase;
  u32 MmioLowLimit;
  u64 MmioHighBase;
  u64 MmioHighLimit;
  u16 LinkRegisters[2][5];          // +86: device 20 function 2, 0x200-0x214
  u32 LinkErrors[2][13];            // +106: device 20 function 2, 0x230-0x264
};

struct HostParm {
  u32 MmcfgBase;                    // 0x000
  u32 MmiohBase;                    // 0x004, 4 GB units
  u8 MmiohSize;                     // 0x008, 2 GB units per IOH
  u8 IohWeightA[4];                 // 0x009
  u8 IohWeightB[4];                 // 0x00D
  u8 IohWeightC[4];                 // 0x011
  u8 SkipIohRange1;                 // 0x015
  u8 SkipIohRange2;                 // 0x016
  u8 IohDecoderOption;              // 0x017
  u8 ReservedIohSockets;            // 0x018
  u8 UnusedOption;                  // 0x019
  u8 BusLimitOption;                // 0x01A
  u8 CoherenceOptions[13];          // 0x01B-0x027
  u8 IohOptions[4];                 // 0x028-0x02B
  u8 QpiDebugLevel;                 // 0x02C
  u8 IohScratchBits[5];             // 0x02D-0x031
  u8 LinkOptions[4];                // 0x032-0x035
  u8 LinkOption36;                  // 0x036
  u8 LinkSpeedOption;               // 0x037
  u8 LinkOption38;                  // 0x038
  u8 DebugMaskOption;               // 0x039
  u8 StageField3A;                  // 0x03A
  u8 StageFields3B[2];              // 0x03B-0x03C
  u8 LinkField;                     // 0x03D
  u8 BootPath;                      // 0x03E
  u8 ResetRequest;                  // 0x03F
  u8 NodeMode;                      // 0x040
  u8 SbspId;                        // 0x041
  u8 LiohSocId;                     // 0x042
  u8 BusFirst;                      // 0x043
  u8 BusLast;                       // 0x044
  u16 LegacyIoBase;                 // 0x045
  u16 LegacyIoLimit;
  u32 MmioLowBase;
  u32 MmioLowLimit;
  u64 MmioHighBase;
  u64 MmioHighLimit;
  CpuTopologyRecord CpuTopology[4]; // 0x061
  IohResourceRecord IohResource[4]; // 0x801
  u32 Warnings[15];                 // 0xB49
  u8 Unused85;                      // 0xB85
  u8 WarningOverflow;               // 0xB86
  u8 Unused87[2];                   // 0xB87
  u32 EntryMmcfgBase;               // 0xB89
  u8 Stepping;                      // 0xB8D
  u8 CpuModel;                      // 0xB8E
  u8 Unused8F[6];                   // 0xB8F
};

#pragma pack(pop)

static_assert(sizeof(CpuTopologyRecord) == 488);
static_assert(offsetof(CpuTopologyRecord, SystemErrors) == 172);
static_assert(offsetof(CpuTopologyRecord, PortErrors) == 196);
static_assert(offsetof(CpuTopologyRecord, PboxErrors) == 260);
static_assert(offsetof(CpuTopologyRecord, BranchRegisters) == 308);
static_assert(offsetof(CpuTopologyRecord, BranchErrors) == 444);
static_assert(offsetof(CpuTopologyRecord, MiscErrors) == 460);
static_assert(sizeof(IohResourceRecord) == 210);
static_assert(offsetof(IohResourceRecord, BusBase) == 44);
static_assert(offsetof(IohResourceRecord, ConfigBase) == 50);
static_assert(offsetof(IohResourceRecord, IoApicBase) == 58);
static_assert(offsetof(IohResourceRecord, MmioHighBase) == 70);
static_assert(offsetof(IohResourceRecord, LinkRegisters) == 86);
static_assert(offsetof(IohResourceRecord, LinkErrors) == 106);

static_assert(sizeof(HostParm) == HOST_PARM_SIZE);
static_assert(offsetof(HostParm, IohWeightA) == 0x009);
static_assert(offsetof(HostParm, SkipIohRange1) == 0x015);
static_assert(offsetof(HostParm, BusLimitOption) == 0x01A);
static_assert(offsetof(HostParm, CoherenceOptions) == 0x01B);
static_assert(offsetof(HostParm, IohOptions) == 0x028);
static_assert(offsetof(HostParm, QpiDebugLevel) == 0x02C);
static_assert(offsetof(HostParm, IohScratchBits) == 0x02D);
static_assert(offsetof(HostParm, LinkOptions) == 0x032);
static_assert(offsetof(HostParm, LinkSpeedOption) == 0x037);
static_assert(offsetof(HostParm, DebugMaskOption) == 0x039);
static_assert(offsetof(HostParm, BootPath) == 0x03E);
static_assert(offsetof(HostParm, SbspId) == 0x041);
static_assert(offsetof(HostParm, LiohSocId) == 0x042);
static_assert(offsetof(HostParm, LegacyIoBase) == 0x045);
static_assert(offsetof(HostParm, MmioHighLimit) == 0x059);
static_assert(offsetof(HostParm, CpuTopology) == 0x061);
static_assert(offsetof(HostParm, IohResource) == 0x801);
static_assert(offsetof(HostParm, Warnings) == 0xB49);
static_assert(offsetof(HostParm, WarningOverflow) == 0xB86);
static_assert(offsetof(HostParm, EntryMmcfgBase) == 0xB89);
static_assert(offsetof(HostParm, Stepping) == 0xB8D);
static_assert(offsetof(HostParm, CpuModel) == 0xB8E);

// CpuModel and Stepping codes from the CPUID leaf 1 signature.
constexpr u8 CpuModelOf(u32 signature) {
  const u8 model = static_cast<u8>((signature >> 4) & 0xF);
  return (model == BMP_MODEL || model == WSM_EX_MODEL) ? model : 0;
}
constexpr u8 SteppingOf(u32 signature) {
  const u8 stepping = static_cast<u8>(signature & 0xF);
  switch (CpuModelOf(signature)) {
    case BMP_MODEL: return (stepping == 5 || stepping == 6) ? stepping : STEPPING_UNKNOWN;
    case WSM_EX_MODEL: return stepping <= 2 ? stepping : STEPPING_UNKNOWN;
    default: return 6;
  }
}
// Processors the QuickPath stage accepts. The stepping code folds the
// early steppings (below BMP_C0_STEPPING) and the later unknown ones into
// STEPPING_UNKNOWN, so the early ones are rejected on the signature itself.
constexpr bool CpuSupported(u32 signature) {
  const u8 model = CpuModelOf(signature);
  if (model == WSM_EX_MODEL) return true;
  return model == BMP_MODEL && (signature & 0xF) >= BMP_C0_STEPPING;
}

// Zeroes the block and stores the defaults (byte 0x023 depends on the
// executing processor's model).
void SetHostParmDefaults(HostParm& block);
// The board's overrides on top of the defaults.
void ApplyPlatformQpiOverrides(HostParm& block);

}  // namespace sillet
