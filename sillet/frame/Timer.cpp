#include "Timer.h"

#include "Math64.h"
#include "Registers.h"

namespace sillet {

namespace {

u64 ReadLocalClock() {
  // Reading the live low word latches the high word that goes with it.
  u32 low = LocalCsrRead32(UNCORE_CLOCK_LIVE);
  u32 high = LocalCsrRead32(UNCORE_CLOCK_HIGH) & 0xFFFF;
  return (static_cast<u64>(high) << 32) | low;
}

u16 ContextSocket(const void* context) {
  if (context == nullptr) return GetLocalSocketId();
  return static_cast<const u8*>(context)[DELAY_CONTEXT_SOCKET_BYTE];
}

}  // namespace

void QpiStallMicroseconds(u32 microseconds) {
  // Computed in 64 bits: a 32-bit product would wrap for waits above
  // about 32 seconds and end them early.
  u64 target = Multiply64By32(microseconds, UNCORE_TICKS_PER_US);
  if (target == 0) return;
  u64 previous = ReadLocalClock();
  u64 total = 0;
  while (total < target) {
    u64 now = ReadLocalClock();
    u64 elapsed = now - previous;
    if (now < previous) elapsed += UNCORE_CLOCK_WRAP;
    total += elapsed;
    previous = now;
  }
}

u64 ReadUncoreClock(u16 socket) {
  CsrRead32(socket, 0, 0, UNCORE_CLOCK_LIVE);  // latches the words below
  u32 low = CsrRead32(socket, 0, 0, UNCORE_CLOCK_LOW);
  u32 high = CsrRead32(socket, 0, 0, UNCORE_CLOCK_HIGH) & 0xFFFF;
  return (static_cast<u64>(high) << 32) | low;
}

void MicroSecondDelay(const void* context, u32 microseconds) {
  if (microseconds == 0) return;
  u16 socket = ContextSocket(context);
  u64 start = ReadUncoreClock(socket);
  // 133 1/3 ticks per microsecond; 64-bit terms for the same reason as above.
  u64 end = start + Multiply64By32(microseconds, UNCORE_TICKS_PER_US) + microseconds / 3;
  while (ReadUncoreClock(socket) < end) {
  }
}

u64 ElapsedMicroseconds(const void* context, u64 start) {
  u64 ticks = ReadUncoreClock(ContextSocket(context)) - start;
  return Divide64By32(Multiply64By32(ticks, 3), 400);
}

}  // namespace sillet
