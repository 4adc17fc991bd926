#include "ModeRegisterValues.h"
#include "TrainCommon.h"

namespace sillet {

MrcStatus RcWrite(Host& host, u8 smi, u8 ddr, u8 slot, u8 rank, u8 value, u8 rc) {
  TraceMessage(TRACE_TRAIN, "RC write to S%d.Br%d.Ch%d.Ddr%d.D%d.R%d, RC%2d, Data-%08x\n", host.Socket, host.Branch, smi,
               ddr, slot, rank, rc, value);
  TRAIN_TRY(DCalCommand(host, smi, DdrIdOf(host, smi, ddr), slot, rank, RcAddress(value, rc), kDcalRc));
  MicroSecondDelay(&host, 50);  // the register settles (tMRD of the control word)
  return MRC_SUCCESS;
}

}  // namespace sillet
