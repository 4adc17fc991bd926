// Busy-wait delays on the uncore clock counter: 48 bits, 133 1/3 ticks per
// microsecond. There are no interrupts; every wait polls.
#pragma once

#include "Types.h"

namespace sillet {

constexpr u32 UNCORE_TICKS_PER_US = 133;     // plus a third, see MicroSecondDelay
constexpr u64 UNCORE_CLOCK_WRAP = 1ull << 48;

// The memory stage passes its working structure as the delay context; the
// socket whose counter is used is the byte at this offset. A null context
// means the executing socket.
constexpr u32 DELAY_CONTEXT_SOCKET_BYTE = 2;

// QuickPath stage delay on the executing socket's counter (local window).
void QpiStallMicroseconds(u32 microseconds);

// The 48-bit counter of a socket, read through MMCFG.
u64 ReadUncoreClock(u16 socket);

// Memory stage delay and elapsed time on the counter named by the context.
void MicroSecondDelay(const void* context, u32 microseconds);
u64 ElapsedMicroseconds(const void* context, u64 start);

}  // namespace sillet
