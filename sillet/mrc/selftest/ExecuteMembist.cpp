/*
 * Runs stage 17 as far as it is built: after the checkpoint, it prepares each DDR channel with
 * DIMMs on every SMI channel.
 */
#include "../../frame/Print.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "SelfTest.h"

namespace sillet {

namespace {
}  // namespace

MrcStatus ExecuteMembist(Host& host) {
  MemCheckpoint(host.Socket, host.Branch, kCheckpointMembist, Tag('M', 'B', 'i', 's'));
  for (u8 c = 0; c < kSmiChannels; ++c)
    for (u8 d = 0; d < kDdrChannels; ++d) {
      if (!host.Smi[c].Ddr[d].HasDimms) continue;
      const MrcStatus status = PrepareMembist(host, c, d);
      // It stops at the first failing status, leaving later channels unprepared.
      if (status != MRC_SUCCESS) return status;
    }
  // The test runs themselves come with the self-test step.
  TraceMessage(TRACE_MRC, "MRC - ExecuteMembist: self test not in this build, channels prepared\n");
  return MRC_SUCCESS;
}

}  // namespace sillet
