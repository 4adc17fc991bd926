// The SPD CRC-16 (polynomial 0x1021, initial value 0) and the rule for
// the bytes it covers. Pure arithmetic.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

// Bytes covered by the CRC: 0 to 116 when byte 0 bit 7 is set, else 0 to
// 125. The stored CRC sits at bytes 126 (low) and 127 (high).
constexpr u32 SpdCrcCoverage(u8 byte0) { return (byte0 & 0x80) ? 117 : 126; }

constexpr u16 SpdCrcStep(u16 crc, u8 byte) {
  crc = static_cast<u16>(crc ^ (static_cast<u16>(byte) << 8));
  for (u32 bit = 0; bit < 8; ++bit) {
    crc = (crc & 0x8000) ? static_cast<u16>((crc << 1) ^ 0x1021) : static_cast<u16>(crc << 1);
  }
  return crc;
}

// CRC of `count` bytes.
u16 SpdCrc16(const u8* bytes, u32 count);

}  // namespace sillet
