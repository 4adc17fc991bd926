// The per-branch data the board adds to the branch record at the end of
// every branch, whatever its status: the cached SPD images, the extended
// self-test request and the uncore frequency code. The self-test logs and
// the rank margins join them with the self-test and margining steps.
#include "../frame/Print.h"
#include "PlatformHooks.h"

namespace sillet {

void OemSaveBranchData(const Host& host, BranchRecord& record) {
  for (u32 c = 0; c < kSmiChannels; ++c) {
    for (u32 d = 0; d < kDdrChannels; ++d)
      for (u32 s = 0; s < kDimmSlots; ++s)
        __builtin_memcpy(record.SpdImage[c][d * kDimmSlots + s], host.Spd[c][d][s], kSpdImageBytes);
    record.SmiChannelByte[c] = host.Smi[c].State0;
  }
  record.ExtendedMemBistRequest = host.ExtendedMembistRequest;
  PrintDebugMessage(1, "\nBIOS - CPU%d Br%d UncoreFreq=%d\n", host.Socket, host.Branch, host.UncoreFreq);
  record.UncoreFreq = host.UncoreFreq;
}

}  // namespace sillet
