// A fast reset of the branch's links, after settings that take effect only
// when the links retrain. A link that does not come back within 10 ms is
// only reported.
#include "../../frame/Print.h"
#include "../../frame/Timer.h"
#include "../McRegisters.h"
#include "LinkRegisters.h"
#include "SmiLink.h"

namespace sillet {

namespace {
constexpr u32 kFastReset = 1u << 11;
constexpr u32 kRetrainWaitUs = 10000;
}  // namespace

MrcStatus FastResetRetrain(Host& host) {
  ModifyMc(host, MC_LINK_CONTROL, kFastReset, 0);
  ModifyMc(host, MC_LINK_CONTROL, kFastReset, kFastReset);
  if (host.RefreshStart) ModifyMc(host, MC_REFRESH_CONTROL, Bit(0), 0);
  const u64 start = ReadUncoreClock(host.Socket);
  bool active = false;
  for (;;) {
    active = (ReadR(host, 2, R2_LINK_STATE) & 0xF) == kLinkStateActive;
    if (active || ElapsedMicroseconds(&host, start) >= kRetrainWaitUs) break;
  }
  if (!active) TraceMessage(kTraceLink, "MRC - Warning:  Failed to retrain the link after fast reset\n");
  ModifyMc(host, MC_LINK_CONTROL, kFastReset, 0);
  return MRC_SUCCESS;
}

}  // namespace sillet
