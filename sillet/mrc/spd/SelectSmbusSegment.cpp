// A socket's SMBus reaches the SPDs and buffers of one branch at a time:
// bit (socket + 2) of the chipset GPIO register at GPIO base + 0x38 holds
// the branch. All sockets share that register, so it is changed under the
// read-modify-write semaphore (SetPlatformGpioBit).
#include "../../frame/Timer.h"
#include "../../platform/PlatformGpio.h"
#include "Spd.h"

namespace sillet {

namespace {


}  // namespace

MrcStatus SelectSmbusSegment(Host& host, u8 branch, u8 smiChannel) {
  if (smiChannel != 0 || host.SmbusSegment == branch) return MRC_SUCCESS;
  const MrcStatus status =
      SetPlatformGpioBit(host, kSmbusSegmentSignal, static_cast<u8>(host.Socket + 2), static_cast<u8>(branch & 1));
  host.SmbusSegment = branch;
  MicroSecondDelay(&host, kSegmentSettleMicroseconds);
  return status;
}

}  // namespace sillet
