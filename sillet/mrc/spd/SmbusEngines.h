// The engine part of ReadSmb and WriteSmb, shared by both.
#pragma once

#include "../Host.h"
#include "../MrcStatus.h"
#include "SmbusTransfer.h"

namespace sillet {

// One transfer on the descriptor's engine: count 1 byte (2 for word
// components) from or into data. No traces.
MrcStatus SmbusTransfer(Host& host, u32 descriptor, u8 command, u32 count, u8* data, bool write);

}  // namespace sillet
