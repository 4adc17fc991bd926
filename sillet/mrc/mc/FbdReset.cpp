// The branch's memory buffer reset line: bit (socket * 2 + branch) of board
// register 0x22; 0 holds both buffers of the branch in reset.
#include "../../frame/Print.h"
#include "../../platform/PlatformGpio.h"
#include "Mc.h"
#include "McInternal.h"

namespace sillet {

namespace {

constexpr u32 kBufferResetSignal = PlatformSignal(kGpioComponentBoardRegister, 0x22);
static_assert(kBufferResetSignal == 0x00220062);

}  // namespace

MrcStatus FbdReset(Host& host, bool release) {
  TraceMessage(TRACE_MC, "MRC - FbdReset(%s)[START]\n", release ? "DE-ASSERT" : "ASSERT");
  return SetPlatformGpioBit(host, kBufferResetSignal, static_cast<u8>(host.Socket * 2 + host.Branch),
                            release ? 1 : 0);
}

}  // namespace sillet
