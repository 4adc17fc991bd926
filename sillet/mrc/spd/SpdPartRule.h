// The module rule of ReadSpdData: DIMMs of manufacturer 0xAD (no
// continuation code) whose part-number characters at SPD bytes 131, 136
// and 137 mark them need write reference voltage training left off.
// Pure: works on a slot's SPD bytes, indexed by SPD byte number.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

inline constexpr u32 kOptionWriteVrefTraining = 1u << 29;

// spd holds at least 138 bytes.
bool SpdPartNeedsWriteVrefOff(const u8* spd);

}  // namespace sillet
