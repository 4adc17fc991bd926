// Controller values of the link health test, computed from plain values.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

// MC 0x2CF4: the fixed value, or on the second processor type with the
// option, the halved delays of MC 0x2CF0 added.
u32 HealthTest2CF4(bool westmereWithOption, u32 mc2CF0);
// MC 0x2CB8 by stepping code, DDR frequency index and ratio class.
u32 HealthTest2CB8(u8 stepping, u8 frequencyIndex, u8 ratioClass);

}  // namespace sillet
