/*
 * Assembles in-band and pad scan words from plain values. The address word's size (bits 31:28) and
 * byte lane (bits 1:0) drive the byte enables, the write control and the read value extraction.
 */
#include "InbandWords.h"

namespace sillet {

u32 InbandCommandWord(u8 ddrId, u32 address, bool write, u8 sequence) {
  u32 word = (static_cast<u32>(ddrId & 7) << 21) | (1u << 16) | (((address >> 12) & 7) << 8) | (address & 0xFC);
  if (write) word |= (1u << 14) | (static_cast<u32>(sequence & 1) << 12);
  return word;
}

u32 InbandByteEnables(u32 address) {
  const u32 lane = AddressLane(address);
  switch (AddressSize(address)) {
    case 1: return 1u << lane;
    // A two-byte access at lane 3 is masked down to bit 3 only.
    case 2: return (3u << lane) & 0xF;
    case 4: return 0xF;
    default: return 0;
  }
}

u32 InbandWriteControl(u8 smi, bool swapped, u32 address) {
  return 0x0001CE30u | ((1u << HardwareSmiChannel(smi, swapped)) << 25) | (InbandByteEnables(address) << 21);
}

bool InbandReadValue(u32 address, u32 data, u32* out) {
  const u32 shifted = data >> (8 * AddressLane(address));
  switch (AddressSize(address)) {
    case 1: *out = shifted & 0xFF; return true;
    case 2: *out = shifted & 0xFFFF; return true;
    case 4: *out = shifted; return true;
    default: return false;
  }
}

ScanWindow PadScanFieldMask(u32 width) {
  if (width > 64) width = 64;
  ScanWindow m{0, 0};
  const u32 loBits = width < 32 ? width : 32;
  // A shift by 32 is special-cased because shifting a 32-bit value by 32 is undefined. Width 4
  // gives Lo 0xF0000000; width 40 gives Lo all ones and Hi 0xFF000000.
  if (loBits) m.Lo = loBits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> loBits);
  if (width > 32) {
    const u32 hiBits = width - 32;
    m.Hi = hiBits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> hiBits);
  }
  return m;
}

// A read counts from the chain end: length 519, first 7 gives 512 with bit 31 set.
u32 PadScanReadCommand(u32 chainLength, u32 first) { return kPadScanReadBusy | ((chainLength - first) & 0xFFFF); }
u32 PadScanWriteCommand(u32 first) { return kPadScanWriteBusy | ((first + 64) & 0xFFFF); }

}  // namespace sillet
