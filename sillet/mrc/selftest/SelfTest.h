// The buffers' memory self test (stage 17). Only its preparation is in this
// build: it turns on auto-refresh, which every later stage relies on.
#pragma once

#include "../Host.h"
#include "../MrcStatus.h"

namespace sillet {

// Per DDR channel with DIMMs: the engine's set-up bit, auto-refresh on,
// the refresh command spacing. Returns the first failing access's status.
MrcStatus PrepareMembist(Host& host, u8 smi, u8 ddr);

// Stage 17 as far as it is built: every DDR channel with DIMMs prepared.
MrcStatus ExecuteMembist(Host& host);

}  // namespace sillet
