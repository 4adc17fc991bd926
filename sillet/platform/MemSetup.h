// MemSetup: the 201-byte block of memory-stage settings and requests.
// The boot processor builds it, and it crosses the command pipe byte for
// byte to every other socket, so the layout is fixed and packed.
#pragma once

#include "../frame/Types.h"

namespace sillet {

inline constexpr u32 kMemSetupSize = 201;
inline constexpr u32 kNodeCount = 8;  // socket * 2 + branch

#pragma pack(push, 1)

// Per-node (branch) settings, one per node index socket * 2 + branch.
struct NodeRasSetup {
  u8 BranchEnable;    // 1 = initialise this branch
  u8 SpareMode;       // 1 DIMM sparing, 2 rank sparing
  u16 NodeControl;    // copied into the Host
  u8 SpareRank;
  u8 SpareDimm;
  u8 NodeMask;
  u32 NodeReserved;
};
static_assert(sizeof(NodeRasSetup) == 11);

struct MemSetup {
  u8 InterleaveType;          // 0x00
  u8 SadAttribute;            // 0x01
  u8 MirrorRequest;           // 0x02
  u8 MirrorModeBits;          // 0x03
  u8 MirrorMaster[4];         // 0x04
  u8 MirrorSlave[4];          // 0x08
  u8 SkipNode[2];             // 0x0C, 0x0D: node index below 8 = do not initialise
  u8 MirrorControl;           // 0x0E
  u8 RankSparing;             // 0x0F
  u8 MemoryHotPlug;           // 0x10
  u8 HotPlugAllSockets;       // 0x11
  u8 Reserved12[3];           // 0x12
  u8 PowerDownMode;           // 0x15: DRAM power-down (0 off, 1 slow exit, 2 fast exit, 3 by population)
  u8 HostByte16;              // 0x16
  u8 DdrFrequencyLimit;       // 0x17: DDR frequency limit (0, 1, 2; 0xFF none)
  u8 HostByte18;              // 0x18
  u8 FbdInitMode;             // 0x19: MFbdInitMode, 1 or 2
  u8 HemisphereMode;          // 0x1A
  u8 HostByte1B;              // 0x1B
  u8 Reserved1C[2];           // 0x1C
  u8 PlatformValue;           // 0x1E
  u8 ResultByte;              // 0x1F: returned by MrcEntry
  u8 Reserved20[4];           // 0x20
  u8 MixedMbTypes;            // 0x24
  u8 MbType;                  // 0x25
  u8 CpuType;                 // 0x26
  u8 ProcessorEqOverride[2];  // 0x27: SMI equalisation code of the processor, lanes 0-10 / 11-21 (0 none)
  u8 BufferEqOverride[2];     // 0x29: SMI equalisation code of the buffers, per SMI channel (0 none)
  u16 AcpiBase;               // 0x2B: chipset power-management I/O base
  u16 SmbusBase;              // 0x2D: chipset SMBus controller I/O base
  u16 GpioBase;               // 0x2F: chipset GPIO I/O base
  u32 RootComplexBase;        // 0x31: chipset root complex register block
  u32 Options;                // 0x35: the option word
  u32 Options2;               // 0x39: the second option word
  u32 MembistSeed;            // 0x3D
  u8 HostBytes41[16];         // 0x41 (copied with 0x51..0x5E)
  u32 Reserved51;             // 0x51
  u32 DiscoveryListAddress;   // 0x55
  u32 ExtendedMembistRequest; // 0x59
  u8 ExtendedMembistFlag;     // 0x5D
  u8 VoltageChoice;           // 0x5E: memory voltage choice (1 = 1.5 V, 2 = 1.35 V)
  u8 Thermal[14];             // 0x5F
  NodeRasSetup Node[kNodeCount];  // 0x6D
  u8 ReservedC5[4];           // 0xC5
};

#pragma pack(pop)

static_assert(sizeof(MemSetup) == kMemSetupSize);
static_assert(offsetof(MemSetup, SkipNode) == 0x0C);
static_assert(offsetof(MemSetup, PowerDownMode) == 0x15);
static_assert(offsetof(MemSetup, FbdInitMode) == 0x19);
static_assert(offsetof(MemSetup, PlatformValue) == 0x1E);
static_assert(offsetof(MemSetup, ResultByte) == 0x1F);
static_assert(offsetof(MemSetup, MixedMbTypes) == 0x24);
static_assert(offsetof(MemSetup, ProcessorEqOverride) == 0x27);
static_assert(offsetof(MemSetup, AcpiBase) == 0x2B);
static_assert(offsetof(MemSetup, RootComplexBase) == 0x31);
static_assert(offsetof(MemSetup, Options) == 0x35);
static_assert(offsetof(MemSetup, Options2) == 0x39);
static_assert(offsetof(MemSetup, MembistSeed) == 0x3D);
static_assert(offsetof(MemSetup, HostBytes41) == 0x41);
static_assert(offsetof(MemSetup, DiscoveryListAddress) == 0x55);
static_assert(offsetof(MemSetup, ExtendedMembistRequest) == 0x59);
static_assert(offsetof(MemSetup, VoltageChoice) == 0x5E);
static_assert(offsetof(MemSetup, Thermal) == 0x5F);
static_assert(offsetof(MemSetup, Node) == 0x6D);
static_assert(offsetof(MemSetup, ReservedC5) == 0xC5);

// Option word bits the memory stage itself acts on.
inline constexpr u32 kOptionDoubleChipkill = 1u << 5;  // DOUBLE_CHIPKILL_EN: DDDC
inline constexpr u32 kOptionKeepScratchC8 = 1u << 10;
inline constexpr u32 kOptionRankMargin18 = 1u << 18;
inline constexpr u32 kOptionRankMargin20 = 1u << 20;
inline constexpr u32 kOptionHaltOnError = 1u << 22;
inline constexpr u32 kOptionRankMargin29 = 1u << 29;

// Mirror requests (byte 0x02).
inline constexpr u8 kMirrorRequestNone = 0;
inline constexpr u8 kMirrorIntraSocket = 3;
inline constexpr u8 kMirrorInterSocket = 4;

// SpareMode of a node.
inline constexpr u8 kSpareModeNone = 0;
inline constexpr u8 kSpareModeRank = 2;

// The thermal throttling parameters: bytes 0x60, 0x61, 0x62 and the
// 16-bit values at 0x63, 0x65 and 0x67.
inline void SetThermalParameters(MemSetup& setup, u8 b60, u8 b61, u8 b62, u16 w63, u16 w65, u16 w67) {
  setup.Thermal[1] = b60;
  setup.Thermal[2] = b61;
  setup.Thermal[3] = b62;
  const u16 words[] = {w63, w65, w67};
  for (u32 i = 0; i < 3; ++i) {
    setup.Thermal[4 + 2 * i] = static_cast<u8>(words[i] & 0xFF);
    setup.Thermal[5 + 2 * i] = static_cast<u8>(words[i] >> 8);
  }
}

}  // namespace sillet
