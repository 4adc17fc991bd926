// A buffer register write through the branch's controller to one SMI
// channel. Every attempt toggles the channel's sequence bit. A failed
// start on the second processor type is restarted once at once, without a
// new toggle, before it counts; four counted failures give up.
#include "../../frame/Print.h"
#include "../McRegisters.h"
#include "InbandPath.h"
#include "InbandWords.h"
#include "LinkRegisters.h"
#include "SmiLink.h"

namespace sillet {

MrcStatus WriteAmbCfgInband(Host& host, u8 smi, u8 ddrId, u32 address, u32 value) {
  const u8 function = static_cast<u8>((address >> 12) & 0xFF), reg = static_cast<u8>(address & 0xFF);
  TraceMessage(kTraceLink, "MRC - WriteAmbCfgInband: %02x:%02x:%02x:%02x:%02x:%02x[START]. Data = %08x\n",
               host.Socket, host.Branch, smi, ddrId, function, reg, value);
  const u32 data = InbandWriteData(address, value);
  const u32 control = InbandWriteControl(smi, SmiChannelsSwapped(host.PlatformValue, host.Branch), address);
  MrcStatus status = MRC_SUCCESS;
  for (u32 failures = 0;;) {
    u8& sequence = host.InbandWriteSeq[smi & 1];
    sequence ^= 1;
    WriteMc(host, MC_INBAND_2894, 0);
    WriteMc(host, MC_INBAND_COMMAND, InbandCommandWord(ddrId, address, true, sequence));
    WriteMc(host, MC_INBAND_DATA, data);
    WriteMc(host, MC_INBAND_CONTROL, control);
    WriteMc(host, MC_INBAND_CONTROL, control | kInbandError);
    WriteMc(host, MC_INBAND_CONTROL, control | kInbandError | kInbandBusy);
    u32 result = WaitInbandTransaction(host);
    if (!(result & (kInbandBusy | kInbandError))) break;
    const u32 back = EndFailedInbandTransaction(host, result);
    if (host.CpuType == kCpuTypeWsmEx) {
      WriteMc(host, MC_INBAND_CONTROL, back | kInbandBusy);
      result = WaitInbandTransaction(host);
      if (!(result & (kInbandBusy | kInbandError))) break;
      EndFailedInbandTransaction(host, result);
    }
    if (++failures >= kInbandAttempts) {
      status = MRC_AMB_INBAND_READ;
      break;
    }
    TraceMessage(kTraceLink, "MRC - WARNING: WriteAmbCfgInband failure. Retry count = %d\n", failures);
    TraceMessage(kTraceLink, "             : %02x:%02x:%02x:%02x:%02x:%02x[START]. Data = %08x\n", host.Socket,
                 host.Branch, smi, ddrId, function, reg, value);
  }
  TraceMessage(kTraceLink, "MRC - WriteAmbCfgInband: %02x:%02x:%02x:%02x:%02x:%02x[END]. Status = %08x\n",
               host.Socket, host.Branch, smi, ddrId, function, reg, status);
  return status;
}

}  // namespace sillet
