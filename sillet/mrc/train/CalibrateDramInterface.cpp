// Stage 15: command clock training, the coarse delay search and the
// training sequence, with the restarts the searches ask for.
#include "../MemCheckpoint.h"
#include "../timing/FrequencyTable.h"
#include "Searches.h"
#include "TrainCommon.h"

namespace sillet {

MrcStatus CalibrateDramInterface(Host& host) {
  MemCheckpoint(host.Socket, host.Branch, kCheckpointCalibrate, 0x4D44436C);
  for (;;) {  // restart at command clock training (0x4027)
    if (host.MbType == 2)
      for (u8 smi = 0; smi < kSmiChannels; ++smi)
        for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) TRAIN_TRY(resetFIFO(host, smi, ddr));
    host.CmdClkAttempts = 0;
    host.CmdClkRetryDimms = 0;
    for (;;) {
      MemCheckpoint(host.Socket, host.Branch, kCheckpointCmdClkCentring, 0x4D434354);
      const MrcStatus status = CommandClkTraining(host);
      if (status == MRC_TRAINING_RETRY_ALL) {
        ++host.CmdClkAttempts;
        continue;
      }
      if (status != MRC_SUCCESS) return status;
      break;
    }
    MrcStatus status;
    do {  // restart at the coarse delay search (0x4026)
      if (host.DdrFrequency == kDdr3_800 && host.Class1333) host.Options &= ~kOptionCoarseDelay;
      if (host.Options & kOptionCoarseDelay) {
        MemCheckpoint(host.Socket, host.Branch, kCheckpointCoarseDelay, 0x4D434454);
        TRAIN_TRY(CoarseDelayTraining(host));
      }
      status = TrainDDRChannels(host);
    } while (status == MRC_TRAINING_RETRY);
    if (status != MRC_TRAINING_RETRY_ALL) return status;
  }
}

}  // namespace sillet
