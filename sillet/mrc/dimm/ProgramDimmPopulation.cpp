/*
 * Builds the DIMM population register from SMI channel 0's records only. It sums UsableSlots of
 * every DDR channel with DIMMs and sets bit d*2+s for each present slot whose rank 0 record is
 * enabled.
 */
#include "../McRegisters.h"
#include "Dimm.h"
#include "DimmRules.h"

namespace sillet {

void ProgramDimmPopulation(Host& host) {
  u32 usable = 0;
  u8 positions = 0;
  for (u32 d = 0; d < kDdrChannels; ++d) {
    const HostDdrChannel& channel = host.Smi[0].Ddr[d];
    if (!channel.HasDimms) continue;
    usable += channel.UsableSlots;
    for (u32 s = 0; s < channel.UsableSlots && s < kDimmSlots; ++s) {
      if (channel.Dimm[s].Present && host.Ranks[RankRecordIndex(d, s, 0)].Enabled) {
        positions = static_cast<u8>(positions | (1u << (d * 2 + s)));
      }
    }
  }
  WriteMc(host, MC_DIMM_POPULATION, DimmPopulationValue(usable, positions));
}

}  // namespace sillet
