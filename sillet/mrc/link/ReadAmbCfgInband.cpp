// A buffer register read through the branch's controller: the command goes
// down both SMI channels and each buffer's dword comes back in the data
// register of its channel. A transaction that does not finish within 25 us
// (or ends with the error bit) is ended and tried again, four times at
// most; a finished one whose data is not valid is not retried.
#include "../../frame/Print.h"
#include "../McRegisters.h"
#include "InbandPath.h"
#include "InbandWords.h"
#include "LinkRegisters.h"
#include "SmiLink.h"

namespace sillet {

MrcStatus ReadAmbCfgInband(Host& host, u8 smi, u8 ddrId, u32 address, u32* out) {
  const u8 function = static_cast<u8>((address >> 12) & 0xFF), reg = static_cast<u8>(address & 0xFF);
  TraceMessage(kTraceLink, "MRC - ReadAmbCfgInband: %02x:%02x:%02x:%02x:%02x:%02x[START]\n", host.Socket,
               host.Branch, smi, ddrId, function, reg);
  const u32 command = InbandCommandWord(ddrId, address, false, 0);
  for (u32 failures = 0;;) {
    WriteMc(host, MC_INBAND_VALID, 0);
    WriteMc(host, MC_INBAND_2894, 0);
    WriteMc(host, MC_INBAND_COMMAND, command);
    WriteMc(host, MC_INBAND_DATA, 0);
    WriteMc(host, MC_INBAND_CONTROL, kInbandReadControl);
    ModifyMc(host, MC_INBAND_2CFC, FieldMask(26, 9), 0);
    WriteMc(host, MC_INBAND_CONTROL, kInbandReadControl | kInbandError);
    WriteMc(host, MC_INBAND_CONTROL, kInbandReadControl | kInbandError | kInbandBusy);
    const u32 control = WaitInbandTransaction(host);
    if (!(control & (kInbandBusy | kInbandError))) break;
    EndFailedInbandTransaction(host, control);
    if (++failures >= kInbandAttempts) {
      TraceMessage(kTraceLink, "MRC - ReadAmbCfgInband: %02x:%02x:%02x:%02x:%02x:%02x[END]. Status = %08x\n",
                   host.Socket, host.Branch, smi, ddrId, function, reg, MRC_AMB_INBAND_READ);
      return MRC_AMB_INBAND_READ;
    }
    TraceMessage(kTraceLink, "MRC - WARNING: ReadAmbCfgInband failure. Retry count = %d\n", failures);
    TraceMessage(kTraceLink, "             : %02x:%02x:%02x:%02x:%02x:%02x[START]\n", host.Socket, host.Branch,
                 smi, ddrId, function, reg);
  }
  if (!(ReadMc(host, MC_INBAND_VALID) & 1)) {
    TraceMessage(kTraceLink, "MRC - ReadAmbCfgInband: %02x:%02x:%02x:%02x:%02x:%02x[END]. Status = %08x\n",
                 host.Socket, host.Branch, smi, ddrId, function, reg, MRC_AMB_INBAND_READ);
    return MRC_AMB_INBAND_READ;
  }
  const u8 channel = HardwareSmiChannel(smi, SmiChannelsSwapped(host.PlatformValue, host.Branch));
  const u32 data = ReadMc(host, channel ? MC_INBAND_READ_CH1 : MC_INBAND_READ_CH0);
  ModifyMc(host, MC_INBAND_VALID, 1, 0);
  InbandReadValue(address, data, out);
  TraceMessage(kTraceLink, "MRC - ReadAmbCfgInband: %02x:%02x:%02x:%02x:%02x:%02x. Data = %08x\n", host.Socket,
               host.Branch, smi, ddrId, function, reg, data);
  TraceMessage(kTraceLink, "MRC - ReadAmbCfgInband: %02x:%02x:%02x:%02x:%02x:%02x[END]. Status = %08x\n",
               host.Socket, host.Branch, smi, ddrId, function, reg, MRC_SUCCESS);
  return MRC_SUCCESS;
}

}  // namespace sillet
