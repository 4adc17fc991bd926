// Stage 13: the DDR channels' early set-up, DRAM organisation and
// termination, the buffer's timing registers, a DDR reset, and the output
// clamp search.
#include "../MemCheckpoint.h"
#include "InterfaceConfig.h"
#include "TrainCommon.h"

namespace sillet {

namespace {
MrcStatus Steps(Host& host) {
  TRAIN_TRY(InitDdrChannelEarly(host));
  for (u8 smi = 0; smi < kSmiChannels; ++smi)
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr)
      if (host.Smi[smi].Ddr[ddr].HasDimms) TRAIN_TRY(InitDramConfig(host, smi, ddr));
  TRAIN_TRY(InitAmbTimingConfig(host));
  TRAIN_TRY(ResetAllDdrChannel(host, true));
  TRAIN_TRY(ResetAllDdrChannel(host, false));
  for (u8 smi = 0; smi < kSmiChannels; ++smi) TRAIN_TRY(OutputClampSearch(host, smi));
  return MRC_SUCCESS;
}
}  // namespace

MrcStatus DDR3InterfaceConfig(Host& host) {
  TraceMessage(TRACE_TRAIN, "MRC - DDR3InterfaceConfig[START]\n");
  MemCheckpoint(host.Socket, host.Branch, kCheckpointDdrInterface, 0x4D494346);
  const MrcStatus status = Steps(host);
  TraceMessage(TRACE_TRAIN, "MRC - DDR3InterfaceConfig[END]. STATUS = %08x\n", status);
  return status;
}

}  // namespace sillet
