// A FIFO reset with auto-refresh and the RCOMP engine off around it, and a
// pulse of the port's FIFO reset bit; both registers are restored.
#include "TrainCommon.h"

namespace sillet {

MrcStatus resetFIFO(Host& host, u8 smi, u8 ddr) {
  const u8 id = DdrIdOf(host, smi, ddr);
  u32 refresh = 0, fifo = 0;
  TRAIN_TRY(ReadAmbCfgInband(host, smi, id, BUF_REFRESH, &refresh));
  if (refresh & Bit(15))
    TraceMessage(TRACE_TRAIN, "\n****Auto-refresh enabled during resetFIFO!  Bios flow error.****\n");
  TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_REFRESH, refresh & ~Bit(15)));
  MicroSecondDelay(&host, 10);
  TRAIN_TRY(ReadAmbCfgInband(host, smi, id, BUF_FIFO_CONTROL, &fifo));
  if (fifo & Bit(15))
    TraceMessage(TRACE_TRAIN, "\n****RCOMP engine enabled during resetFIFO!  Bios flow error.****\n");
  TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_FIFO_CONTROL, fifo & ~Bit(15)));
  TRAIN_TRY(ResetFifoCore(host, smi, id));
  TRAIN_TRY(ModifyAmbCfgInband(host, smi, id, BUF_DRAM_CONTROL, Bit(20), Bit(20)));
  MicroSecondDelay(&host, 1);
  TRAIN_TRY(ModifyAmbCfgInband(host, smi, id, BUF_DRAM_CONTROL, Bit(20), 0));
  TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_REFRESH, refresh));
  TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_FIFO_CONTROL, fifo));
  return MRC_SUCCESS;
}

}  // namespace sillet
