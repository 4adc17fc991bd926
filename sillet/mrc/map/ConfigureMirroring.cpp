// Mirroring: every requested master/slave pair that can mirror becomes one
// in the node records and in both branches' controllers; the slave's memory
// leaves the system total. Afterwards MemSetup names only the pairs whose
// master's controller really holds a mirror mode.
#include "../../frame/Print.h"
#include "MapRegisters.h"
#include "MemoryInstall.h"
#include "Sparing.h"

namespace sillet {

namespace {

// Four link registers in each of the two link instances, 16 and 17. They get LINK_MIRROR_BIT when
// master and slave share a branch number.
constexpr u16 kLinkMirrorRegisters[2][4] = {{0x8080, 0x80A0, 0x8280, 0x82A0}, {0x8880, 0x88A0, 0x8A80, 0x8AA0}};
constexpr u8 kLinkInstances[2] = {16, 17};
constexpr u32 k288cClear = 3u << 16, k288cSet = 1u << 19;
constexpr u32 k287cSet = 1u << 0;

// A NodeId holds the socket from bit 2 up and the branch in bit 1, so NodeId 6 is socket 1, branch
// 1.
u8 SocketOf(u8 id) { return static_cast<u8>(id >> 2); }
u8 BranchOf(u8 id) { return static_cast<u8>((id >> 1) & 1); }

// Logs why a pair is refused or accepted. Only the degraded and OK outcomes return true, and any
// other outcome counts as OK.
bool Judge(const NodeMemory& m, const NodeMemory& s, u8 masterId, u8 slaveId) {
  switch (JudgeMirrorPair(m, s)) {
    case kMirrorSameNode:
      TraceMessage(kTraceMapWarning,
                   "MRC - WARNING: Memory mirror or migration unsupported as Master NodeId[%02x] and Slave "
                   "NodeId[%02x] are same!\n",
                   masterId, slaveId);
      return false;
    case kMirrorNoMemory:
      TraceMessage(kTraceMapWarning,
                   "MRC - WARNING: Memory mirror or migration unsupported as either Master NodeId[%02x] or Slave "
                   "NodeId[%02x] has zero memory!\n",
                   masterId, slaveId);
      return false;
    case kMirrorMasterLarger:
      TraceMessage(kTraceMapWarning,
                   "MRC - WARNING: Memory mirror or migration unsupported as Master NodeId[%02x] has more memory than "
                   "Slave NodeId[%02x]!\n",
                   masterId, slaveId);
      return false;
    case kMirrorPairDegraded:
      TraceMessage(kTraceMap,
                   "MRC - Memory mirror or migration supported for Master NodeId [%02x] and Slave NodeId[%02x] in "
                   "degraded mode\n",
                   masterId, slaveId);
      TraceMessage(kTraceMap, "MRC - Memory Slave NodeId[%02x] has %dGB memory more than Master NodeId[%02x]\n", slaveId,
                   s.Usable - m.Usable, masterId);
      return true;
    case kMirrorPairOk:
    default:
      TraceMessage(kTraceMap, "MRC - Memory mirror or migration supported for Master NodeId[%02x] and Slave NodeId[%02x]\n",
                   masterId, slaveId);
      return true;
  }
}

// Both mirror control registers are written while the master socket's write window bit is set, and
// the bit is cleared right after.
void ProgramPair(const NodeMemory& m, const NodeMemory& s) {
  const u8 ms = SocketOf(m.NodeId), mb = BranchOf(m.NodeId);
  const u8 ss = SocketOf(s.NodeId), sb = BranchOf(s.NodeId);
  ModifyUncore(ms, MIRROR_WRITE_WINDOW, MIRROR_WRITE_WINDOW_BIT, MIRROR_WRITE_WINDOW_BIT);
  WriteBranchMc(ms, mb, MC_MIRROR_CONTROL, m.MirrorControl);
  WriteBranchMc(ss, sb, MC_MIRROR_CONTROL, s.MirrorControl);
  ModifyUncore(ms, MIRROR_WRITE_WINDOW, MIRROR_WRITE_WINDOW_BIT, 0);
  // Link registers are changed only when both nodes have the same branch number, even across
  // sockets, and only the master socket's links are written.
  if (mb == sb) {
    for (u32 i = 0; i < 2; ++i)
      for (u16 reg : kLinkMirrorRegisters[i])
        CsrWrite32(ms, BOX_LINK, kLinkInstances[i], reg,
                   CsrRead32(ms, BOX_LINK, kLinkInstances[i], reg) | LINK_MIRROR_BIT);
  }
  const NodeMemory* const both[2] = {&m, &s};
  for (const NodeMemory* n : both) {
    const u8 socket = SocketOf(n->NodeId), branch = BranchOf(n->NodeId);
    // On master and slave alike, bits 17:16 of 288C are cleared and bit 19 is set, and bit 0 of
    // 287C is set.
    ModifyBranchMc(socket, branch, MC_MIRROR_288C, k288cClear | k288cSet, k288cSet);
    ModifyBranchMc(socket, branch, MC_MIRROR_287C, k287cSet, k287cSet);
  }
}

// MemSetup keeps the pairs whose master holds a mirror mode.
void ReadBackPairs(MemSetup& setup) {
  const bool hemisphere = setup.HemisphereMode != 0;
  // Hemisphere setups hold two pairs in slots 0 and 1, each repeated in slot p+2, and name masters
  // by socket, always on branch 0. Otherwise there are four pairs, and masters are named by node
  // index, with socket = master >> 1.
  for (u32 p = 0; p < (hemisphere ? 2u : 4u); ++p) {
    const u8 master = setup.MirrorMaster[p];
    // An empty pair names no controller to ask.
    const bool named = hemisphere ? master < MAX_MEMORY_NODES / 2 : master < MAX_MEMORY_NODES;
    u32 control = 0;
    if (named) {
      const u8 socket = hemisphere ? master : static_cast<u8>(master >> 1);
      const u8 branch = hemisphere ? 0 : static_cast<u8>(master & 1);
      control = ReadBranchMc(socket, branch, MC_MIRROR_CONTROL);
    }
    // A pair is cleared when its master's controller shows no mirror mode or when it names no
    // master.
    if ((control & MC_MIRROR_MODE_MASK) != 0) continue;
    setup.MirrorMaster[p] = kNoNode;
    setup.MirrorSlave[p] = kNoNode;
    if (hemisphere) {
      setup.MirrorMaster[p + 2] = kNoNode;
      setup.MirrorSlave[p + 2] = kNoNode;
    }
  }
}

}  // namespace

// Pairs with a zero master or slave id are unused. The slave's usable memory moves from
// UsableMemory to MirrorReserved, with UsableMemory floored at 0.
void ConfigureMirroring(SystemMemory& map, MemSetup& setup, u8) {
  const MirrorPairs pairs = BuildMirrorPairs(setup);
  for (u32 p = 0; p < 4; ++p) {
    const u8 masterId = pairs.Master[p], slaveId = pairs.Slave[p];
    if (masterId == 0 || slaveId == 0) continue;
    NodeMemory& m = map.Node[NodeIndexOf(masterId)];
    NodeMemory& s = map.Node[NodeIndexOf(slaveId)];
    // A node that was not gathered has no record of its own.
    const bool known = m.NodeId == masterId && s.NodeId == slaveId;
    if (!known) {
      TraceMessage(kTraceMapWarning,
                   "MRC - WARNING: Memory mirror or migration unsupported as either Master NodeId[%02x] or Slave "
                   "NodeId[%02x] has zero memory!\n",
                   masterId, slaveId);
      continue;
    }
    if (!Judge(m, s, masterId, slaveId)) continue;
    // Once this is set, BuildNodeList skips nodes marked kMirrorSlave.
    map.MirrorEnable = 1;
    m.MirrorRole = kMirrorMaster;
    s.MirrorRole = kMirrorSlave;
    // The control words are computed before ProgramPair, which writes them to both branches.
    m.MirrorControl = MasterMirrorControl(masterId, slaveId, setup, pairs.ModeBits, p);
    s.MirrorControl = SlaveMirrorControl(masterId, slaveId);
    ProgramPair(m, s);
    map.MirrorReserved = static_cast<u16>(map.MirrorReserved + s.Usable);
    map.UsableMemory = static_cast<u16>(map.UsableMemory > s.Usable ? map.UsableMemory - s.Usable : 0);
  }
  // Runs after every pair, so setup is checked against what the controllers actually hold after
  // programming.
  ReadBackPairs(setup);
}

}  // namespace sillet
