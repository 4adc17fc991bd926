// The buffer's FIFO reset. Before training completes the RCOMP engine is
// held on around it; afterwards it is left as it is.
#include "TrainCommon.h"

namespace sillet {

MrcStatus ResetFifoCore(Host& host, u8 smi, u8 ddrId) {
  if (!host.TrainingComplete) TRAIN_TRY(ModifyAmbCfgInband(host, smi, ddrId, BUF_FIFO_CONTROL, Bit(15), Bit(15)));
  TRAIN_TRY(ModifyAmbCfgInband(host, smi, ddrId, BUF_FIFO_CONTROL, Bit(14), Bit(14)));
  for (;;) {  // no time limit: the reset always ends on a working buffer
    u32 v = 0;
    TRAIN_TRY(ReadAmbCfgInband(host, smi, ddrId, BUF_FIFO_CONTROL, &v));
    if ((v & Bit(14)) == 0) break;
  }
  MicroSecondDelay(&host, 10);
  if (!host.TrainingComplete) TRAIN_TRY(ModifyAmbCfgInband(host, smi, ddrId, BUF_FIFO_CONTROL, Bit(15), 0));
  return MRC_SUCCESS;
}

}  // namespace sillet
