#include "ModeRegisterValues.h"

namespace sillet {

// tWR is 15 ns on every DDR3 part. At DDR3-978 (tCK down to 2.045 ns) that
// is 7.3 clocks, so the buffer's nWR of 8 applies there too; 7 would cut
// the recovery short.
u16 Mr0WriteRecovery(u8 frequencyIndex) {
  constexpr u16 kWriteRecovery[] = {0x400, 0x800, 0x800, 0xA00, 0xC00};  // WR 6, 8, 8, 10, 12
  return frequencyIndex < 5 ? kWriteRecovery[frequencyIndex] : kWriteRecovery[4];
}

u16 Mr0Value(u8 frequencyIndex, u16 nCL, bool slowPowerDownExit) {
  u16 value = slowPowerDownExit ? 0x0100 : 0x1100;
  value |= Mr0WriteRecovery(frequencyIndex);
  value |= nCL < 12 ? static_cast<u16>((nCL - 4) << 4) : static_cast<u16>(((nCL - 12) << 4) | 4);
  return value;
}

u16 Mr1Value(u16 rttNom, bool x4, bool option7) {
  u16 value = rttNom | 2;
  if (!x4) value |= 0x800;
  if (option7) value |= 8;
  return value;
}

u16 Mr2Value(u16 cwl, u16 rttWr, u8 thermalOptions, u8 refreshFlags) {
  u16 value = static_cast<u16>((cwl * 8 - 40) | rttWr);
  if (thermalOptions & 4)
    value |= 0x40;
  else if (refreshFlags & 4)
    value |= 0x80;
  return value;
}

}  // namespace sillet
