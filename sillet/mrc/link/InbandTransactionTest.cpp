// Writes and reads back a scratch register of every DDR port of both
// buffers `count` times; only the values are compared.
#include "../../frame/Print.h"
#include "LinkRegisters.h"
#include "SmiLink.h"

namespace sillet {

MrcStatus InbandTransactionTest(Host& host, u32 count) {
  for (u8 smi = 0; smi < kSmiChannels; ++smi)
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      const u8 id = host.Smi[smi].Ddr[ddr].ChannelId;
      for (u32 j = 0; j < count; ++j) {
        WriteAmbCfgInband(host, smi, id, MB_HEALTH_SCRATCH, j);
        u32 back = 0;
        ReadAmbCfgInband(host, smi, id, MB_HEALTH_SCRATCH, &back);
        if (back != j) {
          TraceMessage(kTraceLink, "MRC - S%d.Br%d.Ch%d.Ddr%d failed Inband MB config transaction after %d times\n",
                       host.Socket, host.Branch, smi, ddr, j);
          return MRC_SMI_LINK_FAILURE;
        }
      }
    }
  return MRC_SUCCESS;
}

}  // namespace sillet
