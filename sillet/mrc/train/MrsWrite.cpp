/*
 * Sends one mode register set command to a single rank through the buffer's DCAL path and traces
 * it. It then waits a microsecond before returning success.
 */
#include "ModeRegisterValues.h"
#include "TrainCommon.h"

namespace sillet {

MrcStatus MrsWrite(Host& host, u8 smi, u8 ddr, u8 slot, u8 rank, u16 value, u8 mr) {
  TraceMessage(TRACE_TRAIN, "MRS write to S%d.Br%d.Ch%d.Ddr%d.D%d.R%d, MRS%d, Data-%08X\n", host.Socket, host.Branch,
               smi, ddr, slot, rank, mr, value);
  TRAIN_TRY(DCalCommand(host, smi, DdrIdOf(host, smi, ddr), slot, rank, MrsAddress(value, mr), kDcalMrs));
  MicroSecondDelay(&host, 1);
  return MRC_SUCCESS;
}

}  // namespace sillet
