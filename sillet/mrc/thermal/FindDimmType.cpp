#include "Thermal.h"
#include "ThermalTables.h"

namespace sillet {

using namespace thermal;

s16 DimmThermalKey(u8 spd62, u8 spd64, u8 spd33) {
  return static_cast<s16>((spd62 & 0x1F) << 2 | (spd64 >> 7 & 1) << 1 | (spd33 >> 7 & 1));
}

DimmTypeMatch FindDimmType(s16 key) {
  for (u32 i = 0; i < kDimmTypes; ++i) {
    if (dimmTypeTable[i] == key) return {static_cast<u8>(i), true};
  }
  // Unknown module: raw card F with heat spreader and non-standard devices,
  // the warmest type.
  return {kWorstCaseTypeIndex, false};
}

}  // namespace sillet
