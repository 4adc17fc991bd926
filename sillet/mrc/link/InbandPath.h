// Pieces shared by the in-band read and write.
#pragma once

#include "../Host.h"

namespace sillet {

inline constexpr u32 kInbandAttempts = 4;
inline constexpr u32 kInbandWaitMicroseconds = 25;
inline constexpr u32 kInbandBusy = 1u << 0;
inline constexpr u32 kInbandError = 1u << 1;

// Polls the in-band control until its busy bit clears or 25 us passed;
// returns the last value read.
u32 WaitInbandTransaction(Host& host);
// Writes a failed control value back with the error bit set and the busy
// bit clear (which ends the transaction); returns what was written.
u32 EndFailedInbandTransaction(Host& host, u32 control);

}  // namespace sillet
