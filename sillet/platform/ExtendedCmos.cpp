/*
 * Reads and writes the extended CMOS bank through its index and data ports, and recomputes the
 * setup checksum from the bank's own bytes.
 */
#include "ExtendedCmos.h"

#include "../frame/Access.h"
#include "RasChecks.h"

namespace sillet {

namespace {
constexpr u16 kIndexPort = 0x72;
constexpr u16 kDataPort = 0x73;
}  // namespace

u8 ReadExtendedCmos(u8 index) {
  IoWrite8(kIndexPort, index);
  return IoRead8(kDataPort);
}

void WriteExtendedCmos(u8 index, u8 value) {
  IoWrite8(kIndexPort, index);
  IoWrite8(kDataPort, value);
}

void UpdateCmosChecksum() {
  // Thirty bytes, 0x40 to 0x5D, are read one by one; the high byte of the sum is stored before the
  // low byte.
  u8 bytes[kCmosChecksumLast - kCmosChecksumFirst + 1];
  for (u32 i = 0; i < sizeof(bytes); ++i) bytes[i] = ReadExtendedCmos(static_cast<u8>(kCmosChecksumFirst + i));
  const u16 sum = CmosSetupChecksum(bytes);
  WriteExtendedCmos(kCmosChecksumHigh, static_cast<u8>(sum >> 8));
  WriteExtendedCmos(kCmosChecksumLow, static_cast<u8>(sum));
}

}  // namespace sillet
