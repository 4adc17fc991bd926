/*
 * Polls the inband control register until busy clears or the wait limit passes, and returns the
 * last value read; a failed transaction is closed by writing it back with error set and busy
 * cleared.
 */
#include "../../frame/Timer.h"
#include "../McRegisters.h"
#include "InbandPath.h"
#include "LinkRegisters.h"

namespace sillet {

u32 WaitInbandTransaction(Host& host) {
  const u64 start = ReadUncoreClock(host.Socket);
  u32 control = ReadMc(host, MC_INBAND_CONTROL);
  while ((control & kInbandBusy) && ElapsedMicroseconds(&host, start) < kInbandWaitMicroseconds)
    control = ReadMc(host, MC_INBAND_CONTROL);
  return control;
}

u32 EndFailedInbandTransaction(Host& host, u32 control) {
  const u32 back = (control | kInbandError) & ~kInbandBusy;
  WriteMc(host, MC_INBAND_CONTROL, back);
  return back;
}

}  // namespace sillet
