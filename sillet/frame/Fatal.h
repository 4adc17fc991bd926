// The module's fatal stops. None of them returns.
#pragma once

#include "Types.h"

namespace sillet {

// The memory stage's stop: a tag on the progress port, the error screen
// and the halt. Defined by the memory stage (mrc/).
[[noreturn]] void AssertOnError(u32 code);

}  // namespace sillet
