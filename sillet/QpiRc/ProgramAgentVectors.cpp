// Which nodes take part, on every present CPU: the home agents' node and
// IOH vectors, the system agents' single-socket option and the router
// ports' agent settings; the IOHs' agent options are cleared.
#include "QpiRc/QpiCoherenceMath.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiUncoreCoherence.h"

namespace sillet {

u32 ProgramAgentVectors(u8 CpuMask, u8 IohMask, u8 Hemisphere, u8 Bbox0Mask, u8 Bbox1Mask, u32 MmcfgBase,
                        const u8 IohBus[4]) {
  // The mode code and masks go into one set of vectors that every present socket then gets.
  const u8 code = LocalBboxModeCode();
  const AgentVectors v = BuildAgentVectors(code, CpuMask, IohMask, Hemisphere);
  const bool single = CountBits(CpuMask & 0xF) == 1;
  // With exactly one CPU present, x sets bit 6 of each system agent's 9-bit option field;
  // otherwise that field becomes 0.
  const u32 x = single ? 0x40 : 0;
  const u8 slaves[2] = {Bbox0Mask, Bbox1Mask};
  for (u8 s = 0; s < 4; s++) {
    if (!((CpuMask >> s) & 1)) continue;
    for (u8 k = 0; k < 2; k++) {
      CoherenceCsrModify(MmcfgBase, s, SYSTEM_AGENT_OPTION[k], 0x1FFu, x);
      CoherenceCsrWrite(MmcfgBase, s, SYSTEM_AGENT_CLEAR[k], 0);
    }
    for (u8 box = 0; box < 2; box++) {
      const u16 block = BBOX_BLOCK[box];
      // A home agent marked in its mirror-slave mask has both vectors zeroed and skips the
      // computed values.
      if ((slaves[box] >> s) & 1) {
        CoherenceCsrWrite(MmcfgBase, s, block + BBOX_IOH_VECTOR, 0);
        CoherenceCsrWrite(MmcfgBase, s, block + BBOX_VECTOR, 0);
        continue;
      }
      CoherenceCsrModify(MmcfgBase, s, block + BBOX_IOH_VECTOR, 0xFFFFu, v.w & 0xFFFF);
      // Box 1 takes v.v1 only when Hemisphere is nonzero; every other case takes v.v0, masked to
      // 21 bits.
      CoherenceCsrModify(MmcfgBase, s, block + BBOX_VECTOR, 0x1FFFFFu,
                         (box == 1 && Hemisphere ? v.v1 : v.v0) & 0x1FFFFF);
    }
    for (u8 p = 0; p < 8; p++) {
      const u16 reg = RouterPortBlock(p) + ROUTER_AGENT_SETTINGS;
      // One socket alone zeroes every port's register. Otherwise ports 2 and 6 set bit 26 and
      // clear bits 1-0, and the rest set all three.
      if (single)
        CoherenceCsrWrite(MmcfgBase, s, reg, 0);
      else if (p == 2 || p == 6)
        CoherenceCsrModify(MmcfgBase, s, reg, 0x4000003u, 1u << 26);
      else
        CoherenceCsrModify(MmcfgBase, s, reg, (1u << 26) | 3u, (1u << 26) | 3u);
    }
  }
  for (u8 i = 0; i < 4; i++) {
    if (!((IohMask >> i) & 1)) continue;
    const PhysAddr agent = IohCoherenceAddress(MmcfgBase, IohBus[i], IOH_AGENT_OPTION);
    // Clears bits 14-13 of each present IOH's agent option and keeps its other bits.
    MemWrite32(agent, MemRead32(agent) & ~(3u << 13));
    for (u16 reg : IOH_AGENT_CLEAR) MemWrite32(IohCoherenceAddress(MmcfgBase, IohBus[i], reg), 0);
  }
  return QPI_SUCCESS;
}

}  // namespace sillet
