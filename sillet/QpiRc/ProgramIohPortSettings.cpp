// Port settings of every present IOH from which CPUs it reaches on each of
// its two links.
#include "QpiRc/QpiCoherenceMath.h"
#include "QpiRc/QpiUncoreCoherence.h"

namespace sillet {

u32 ProgramIohPortSettings(u8 CpuMask, u8 IohMask, u32 MmcfgBase, const u8 IohBus[4]) {
  const u8 code = LocalBboxModeCode();
  const bool bit25 = LocalBboxBit25();
  for (u8 i = 0; i < 4; i++) {
    if (!((IohMask >> i) & 1)) continue;
    const u8 bus = IohBus[i];
    const u32 route = MemRead32(IohCoherenceAddress(MmcfgBase, bus, IOH_ROUTE_WORD));
    const IohPortValues v = ComputeIohPortValues(route, CpuMask, code, bit25, i);
    if (v.port0Cpus) MemWrite32(IohCoherenceAddress(MmcfgBase, bus, IOH_PORT_SETTING[0]), v.port0);
    if (v.port1Cpus) MemWrite32(IohCoherenceAddress(MmcfgBase, bus, IOH_PORT_SETTING[1]), v.port1);
  }
  return QPI_SUCCESS;
}

}  // namespace sillet
