// A DIMM's serial presence detect image: the 256 bytes of its EEPROM, kept
// as a readable hex file under sim/platforms/dimms/.
//
// File format: one line per 16 bytes (fewer on the last line of a block is
// fine), an offset column, then the bytes in hex; '#' starts a comment;
// blank lines are ignored. Every byte 0-255 must be given exactly once:
//
//   # 4 GB 2Rx4 DDR3-1333 registered
//   000: 92 10 0B 01 02 12 00 08 0B 52 01 08 0C 00 3C 00
//   010: 69 78 ...
//
// The offset is hex (a trailing ':' is optional); lines may come in any
// order, but a byte given twice or a byte missing is an error.
#pragma once

#include <array>
#include <string>

#include "../Types.h"

namespace sim {

using SpdBytes = std::array<u8, 256>;

// Both throw PlatformError naming the file and the line.
SpdBytes parse_spd_text(const std::string& text, const std::string& source);
SpdBytes load_spd_file(const std::string& path);

// The text form of an image (the format above, no comments).
std::string format_spd(const SpdBytes& bytes);

// The DDR3 SPD CRC-16 (polynomial 0x1021, initial value 0) over bytes 0-116
// when byte 0 bit 7 is set, else 0-125; stored low byte at 126, high at 127.
u16 spd_crc(const SpdBytes& bytes);
u16 spd_stored_crc(const SpdBytes& bytes);
void spd_store_crc(SpdBytes& bytes);  // recompute and store
int spd_crc_last_byte(const SpdBytes& bytes);  // 116 or 125

}  // namespace sim
