// Where the logic-analyser interposer is taken to sit, from the buffer's
// status byte and the DIMMs of its two DDR channels.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

inline constexpr u8 kLaiNone = 0xFF;
inline constexpr u8 kLaiConflict = 2;  // both DDR channels have DIMMs
inline constexpr u8 kLaiPresent = 1u << 6;

constexpr u8 LaiDdrChannel(u8 status, bool dimms0, bool dimms1) {
  if (!(status & kLaiPresent)) return kLaiNone;
  if (!dimms0) return 0;
  return dimms1 ? kLaiConflict : 1;
}

}  // namespace sillet
