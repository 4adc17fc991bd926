/*
 * Runs the pad scan set-up, then for each DDR channel with DIMMs raises nCL to the first latency
 * the CAS mask allows and zeroes two early registers. After the first such channel nCL already
 * fits, so the search leaves it unchanged. An nCL below 4 or at 16 is never moved.
 */
#include "InterfaceConfig.h"
#include "Searches.h"
#include "TrainCommon.h"

namespace sillet {

MrcStatus InitDdrChannelEarly(Host& host) {
  TRAIN_TRY(DDRPadScanMisc(host));
  for (u8 smi = 0; smi < kSmiChannels; ++smi)
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      const HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
      if (!channel.HasDimms) continue;
      // The CAS latency every DIMM supports, from the chosen one upwards.
      while (host.Clocks.nCL < 16 && host.Clocks.nCL >= 4 && !(host.CasMask & (1u << (host.Clocks.nCL - 4))))
        ++host.Clocks.nCL;
      TRAIN_TRY(WriteAmbCfgInband(host, smi, channel.ChannelId, BUF_DRAM_EARLY_5C, 0));
      TRAIN_TRY(WriteAmbCfgInband(host, smi, channel.ChannelId, BUF_DRAM_EARLY_68, 0));
      // Bit 8 sits in a buffer-wide register, so it is set once, through channel id 0.
      if (channel.ChannelId == 0) TRAIN_TRY(ModifyAmbCfgInband(host, smi, 0, BUF_DDR_CONTROL, Bit(8), Bit(8)));
    }
  return MRC_SUCCESS;
}

}  // namespace sillet
