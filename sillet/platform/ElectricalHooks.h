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

// The buffer transmitter setting (FbdNbCfg1) of SMI channel `channel` for
// the Host's buffer type and DDR frequency, and the mask that goes with it;
// at a frequency without a setting the mask says so and *value is kept.
void OemHookGetMbElecParm(Host& host, u8 channel, u32* mask, u32* value);
// SMI equalisation overrides from the setup (buffer over SMBus, processor
// transmitter registers); 0 or the status of a failed buffer write.
u32 OemOverrideSmiEq(Host& host);

// The equalisation code table: the buffer value and the processor value of
// an override index; false when the index has none (the buffer value is
// then 0xFFFFFFFF).
bool SmiEqCode(u8 index, u32* bufferValue, u32* processorValue);

}  // namespace sillet
