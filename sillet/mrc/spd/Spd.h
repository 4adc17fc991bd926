// SMBus access and the SPD layer of the memory stage: the two SMBus
// engines, the selection of a branch's SMBus segment, the memory buffer's
// registers over SMBus, the SPD cache with its CRC check and write-protect
// test, and the discovery of the chipset functions before any socket runs.
#pragma once

#include "../../frame/Types.h"
#include "../../platform/MemSetup.h"
#include "../Host.h"
#include "../MrcStatus.h"
#include "SmbusTransfer.h"

namespace sillet {

// The remembered SMBus segment when none is selected.
inline constexpr u8 kNoSmbusSegment = 0x0F;

// Second option word bit 6: check the SPD CRCs and test write protection.
inline constexpr u32 kOption2SpdCrcAndProtect = 1u << 6;

// SPD bytes ReadSpdData reads, in its order (some twice).
inline constexpr u32 kSpdListLength = 73;
inline constexpr u8 kSpdByteList[kSpdListLength] = {
    2,   3,   4,   5,   6,   7,   8,   11,  12,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,
    24,  25,  26,  27,  28,  29,  31,  32,  33,  62,  63,  64,  74,  70,  117, 118, 122, 123, 124,
    125, 71,  65,  66,  67,  119, 120, 121, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138,
    139, 140, 141, 142, 143, 144, 145, 146, 147, 131, 136, 137, 69,  148, 149, 6,
};
inline constexpr u32 kSpdCacheBytes = 152;
// Cached byte 2 (DRAM device type) is the slot's presence flag.
inline constexpr u8 kSpdDeviceType = 2;

// Whether an SPD byte is one ReadSpdData reads (and so is in the cache).
constexpr bool InSpdByteList(u32 byte) {
  for (u32 i = 0; i < kSpdListLength; ++i)
    if (kSpdByteList[i] == byte) return true;
  return false;
}

// command 0xFF: no command byte. count is 1 for byte transfers, 2 for
// word transfers.
MrcStatus ReadSmb(Host& host, u32 descriptor, u8 command, u32 count, u8* buffer);
MrcStatus WriteSmb(Host& host, u32 descriptor, u8 command, u32 count, const u8* buffer);

// Acts only for SMI channel 0: one segment serves both SMI channels.
MrcStatus SelectSmbusSegment(Host& host, u8 branch, u8 smiChannel);
// Wait after the segment multiplexer changes before the first transfer.
inline constexpr u32 kSegmentSettleMicroseconds = 10;

// Memory buffer registers over SMBus (address word: bits 31-28 size 1, 2
// or 4; bits 19-12 function; bits 7-0 register).
MrcStatus ReadAmbSmb(Host& host, const HostDdrChannel& channel, u32 address, u32* out);
MrcStatus WriteAmbSmb(Host& host, const HostDdrChannel& channel, u32 address, u32 value);

MrcStatus ReadSpdData(Host& host);
MrcStatus CheckSpdCrc(Host& host);
MrcStatus EnableSpdPwp(Host& host);
// The cached SPD byte; 0 for a byte number outside the cache.
u8 GetSpdByte(const Host& host, u8 smiChannel, u8 ddrChannel, u8 slot, u32 byteNumber);

// Finds the chipset SMBus and power-management functions and records the
// chipset resource bases in MemSetup. 0 or MRC_ICH_CONFIG_FAILURE.
MrcStatus FindChipsetSmbus(MemSetup& setup);
MrcStatus SetCpuSmbusRoute(u8 socket);

}  // namespace sillet
