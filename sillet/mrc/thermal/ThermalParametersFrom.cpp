/*
 * Decodes packed thermal parameter bytes. Bytes 0 to 3 are single-byte fields. Offsets 4, 6 and 8
 * each hold a little-endian 16-bit word.
 */
#include "Thermal.h"

namespace sillet {

ThermalParameters ThermalParametersFrom(const u8* bytes) {
  auto word = [bytes](u32 at) { return static_cast<u16>(bytes[at] | bytes[at + 1] << 8); };
  ThermalParameters p{};
  p.MtsHysteresis = bytes[0];
  p.CriticalMargin = bytes[1];
  p.InletTemp = bytes[2];
  p.Preheat = bytes[3];
  p.AirFlow = word(4);
  p.Altitude = word(6);
  p.DimmPitch = word(8);
  return p;
}

}  // namespace sillet
