/*
 * Fills a MemSetup with the board's defaults: fixed values first, then option bits chosen from the
 * processor type and stepping that CPUID leaf 1 reports in EAX.
 */
#include "../frame/Access.h"
#include "../mrc/Mrc.h"
#include "PlatformHooks.h"

namespace sillet {

namespace {
constexpr u32 kDefaultOptions = 0x2023D703;  // bits 0, 1, 8, 9, 10, 12, 14-17, 21, 29
constexpr u32 kWsmOptions2 = 0x3B;           // bits 0, 1, 3, 4, 5
constexpr u32 bit(u32 n) { return 1u << n; }
}  // namespace

void SetMemSetupDefaults(MemSetup& setup) {
  for (u32 i = 0; i < 4; ++i) {
    setup.MirrorMaster[i] = 0xFF;
    setup.MirrorSlave[i] = 0xFF;
  }
  // 0xFF is not a node index below 8, so no node is skipped.
  setup.SkipNode[0] = 0xFF;
  setup.SkipNode[1] = 0xFF;
  setup.MirrorControl = 0x3F;
  setup.HotPlugAllSockets = 1;
  setup.PowerDownMode = 3;
  setup.HostByte16 = 0xFF;
  setup.DdrFrequencyLimit = 0xFF;
  setup.HostByte18 = 7;
  setup.FbdInitMode = kInitPerSocket;
  setup.HemisphereMode = 1;
  setup.Reserved1C[0] = 3;
  setup.Reserved20[0] = 8;
  setup.Reserved20[3] = 1;
  setup.MembistSeed = 0x5A5A5A5A;
  SetThermalParameters(setup, 6, 70, 0, 500, 1500, 400);
  for (u32 n = 0; n < kNodeCount; ++n) {
    NodeRasSetup& node = setup.Node[n];
    node.BranchEnable = 1;
    node.SpareMode = 0;
    node.NodeControl = 0xFFFF;
    node.SpareRank = 0xFF;
    node.SpareDimm = 0xFF;
    node.NodeMask = 0x0F;
    node.NodeReserved = 0;
  }

  u32 options = kDefaultOptions;
  u32 regs[4] = {};
  CpuidQuery(1, 0, regs);
  // On Westmere-EX, stepping code 0x10 clears bits 28 and 4 and every other stepping sets them;
  // only Westmere-EX gets bit 3 and the second option word 0x3B, and on other types Options2 keeps
  // what the caller left in it.
  if (CpuTypeOf(regs[0]) == kCpuTypeWsmEx) {
    if (CpuSteppingCodeOf(regs[0]) == 0x10) {
      options &= ~(bit(28) | bit(4));
    } else {
      options |= bit(28) | bit(4);
    }
    options |= bit(3);
    setup.Options2 = kWsmOptions2;
  } else {
    // Any other processor type sets bits 4, 28, 30 and 31.
    options |= bit(28) | bit(30) | bit(31) | bit(4);
  }
  setup.Options = options;
}

}  // namespace sillet
