// Requests to the SMI link firmware of the processor.
#pragma once

#include "../Host.h"

namespace sillet {

inline constexpr u32 kSmiLinkPrepare = 0;   // before the memory clocks change
inline constexpr u32 kSmiLinkFinal = 1;

void SmiLinkRequest(Host& host, u32 code);

}  // namespace sillet
