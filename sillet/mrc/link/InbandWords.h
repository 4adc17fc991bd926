// The words of the in-band path and of the misc pad scan window, computed
// from plain values (no hardware).
#pragma once

#include "../../frame/Types.h"

namespace sillet {

// Address word parts: bits 31:28 size in bytes, 14:12 function (in band),
// 7:0 register (bits 1:0 the byte lane).
constexpr u32 AddressSize(u32 address) { return address >> 28; }
constexpr u32 AddressLane(u32 address) { return address & 3; }

// Command word of an in-band read (write: bit 14 and the sequence bit 12).
u32 InbandCommandWord(u8 ddrId, u32 address, bool write, u8 sequence);
// Byte enables (bits 3:0) of a write of the address word's size and lane;
// 0 for a size other than 1, 2 or 4.
u32 InbandByteEnables(u32 address);
// Whether the two SMI channels are swapped on this board and branch.
constexpr bool SmiChannelsSwapped(u8 platformValue, u8 branch) { return platformValue == 0 && branch == 0; }
// The SMI channel the hardware calls smi, after the swap.
constexpr u8 HardwareSmiChannel(u8 smi, bool swapped) { return swapped ? static_cast<u8>(1 - (smi & 1)) : smi; }
// Control word of an in-band write (before the start bits).
u32 InbandWriteControl(u8 smi, bool swapped, u32 address);
// Control word of an in-band read (before the start bits).
inline constexpr u32 kInbandReadControl = 0x07E0CEB0;
// The data word of a write: the value on its byte lanes.
constexpr u32 InbandWriteData(u32 address, u32 value) { return value << (8 * AddressLane(address)); }
// The value a read of this address word takes from the data register;
// false (out unchanged) for a size other than 1, 2 or 4.
bool InbandReadValue(u32 address, u32 data, u32* out);

// Misc pad scan window: field bit n at lo bit 31 - n (n < 32), hi bit 63 - n.
struct ScanWindow {
  u32 Lo;
  u32 Hi;
};
// The mask of a field of width bits (widths above 64 are cut to 64).
ScanWindow PadScanFieldMask(u32 width);
// Command of a misc-chain read and write of a field starting at first.
u32 PadScanReadCommand(u32 chainLength, u32 first);
u32 PadScanWriteCommand(u32 first);
inline constexpr u32 kPadScanReadBusy = 1u << 31;
inline constexpr u32 kPadScanWriteBusy = 1u << 30;
inline constexpr u32 kMiscChainLength[2] = {519, 441};  // descriptor set 0 (MB2), set 1 (MB1)

}  // namespace sillet
