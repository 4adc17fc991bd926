// An RTC register value as BCD: converted when the RTC runs in binary mode
// (status register B bit 2), kept as read otherwise.
#include "../../frame/Access.h"
#include "Output.h"

namespace sillet {

u8 RtcToBcd(u8 value) {
  IoWrite8(kRtcIndexPort, kRtcStatusB);
  if ((IoRead8(kRtcDataPort) & kRtcBinaryMode) == 0) return value;
  return static_cast<u8>((value / 10) * 16 + value % 10);
}

}  // namespace sillet
