// The board's electrical settings for the processor side of the SMI links.
#pragma once

#include "../frame/Types.h"
#include "../mrc/Host.h"

namespace sillet {

// The processor transmitter setting of the branch (PCsiTec0Data) for the
// Host's DDR frequency, and the mask that goes with it.
void OemHookGetProcElecParm(Host& host, u32* value, u32* mask);
// Per-lane processor equalisation from the same setting; returns the
// status of the last register write.
u32 OemHookOverRidePerLaneProcEQ(Host& host);

}  // namespace sillet
