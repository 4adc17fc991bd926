/*
 * Checks manufacturer bytes 118 and 117 first, then matches the part-number characters at bytes
 * 131, 136 and 137.
 */
#include "SpdPartRule.h"

namespace sillet {

bool SpdPartNeedsWriteVrefOff(const u8* spd) {
  if (spd[118] != 0xAD || (spd[117] & 0x7F) != 0) return false;
  const u8 density = spd[131], kind = spd[136];
  const bool m = spd[137] == 'M';
  switch (density) {
    case '1':
      return kind == 'A' || kind == 'B' || kind == 'T';
    case '3':
      // With 'M' at byte 137, density '3' takes kinds A, B and T; otherwise A and M.
      if (m) return kind == 'A' || kind == 'B' || kind == 'T';
      return kind == 'A' || kind == 'M';
    case '4':
      return m && (kind == 'A' || kind == 'M');
    default:
      return false;
  }
}

}  // namespace sillet
