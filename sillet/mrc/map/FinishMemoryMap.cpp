// The end of the memory map: the uncore coherence updates for the new map,
// then the other sockets leave the memory stage (command -1) and the
// cross-socket registers are cleared.
#include "../../frame/ModuleEntry.h"
#include "../../frame/Print.h"
#include "../../frame/Registers.h"
#include "../../frame/Timer.h"
#include "../../QpiRc/QpiCoherenceMath.h"
#include "../../QpiRc/QpiSad.h"
#include "../../QpiRc/QpiUncoreCoherence.h"
#include "../Pipe.h"
#include "MapRegisters.h"
#include "ProgramSadTad.h"

namespace sillet {

namespace {

constexpr u32 kReleaseSettleUs = 5000;

// Bus of every present IOH position. The hub list is in bus order (the hub
// on bus 0 first), which is not position order when the legacy IOH is not
// at position 0: the SBSP's bus decoder (IOL entry 0, slot = bus >> 5,
// target 2k for IOH k) names the position that owns each hub's bus. When
// it names no present position for some hub, the list is taken in order.
void IohBusByPosition(const CoherenceRequest& request, u8 busOf[4]) {
  const u32 hubs = CountBits(request.iohMask & 0xF);
  LocalCsrWrite32(IOL_SAD_SELECT, IOL_SAD_SELECT_BIT | 0);
  const u32 busTargets = LocalCsrRead32(IOL_SAD_PLD);
  u32 found = 0;
  for (u32 h = 0; h < hubs; ++h) {
    const u8 bus = request.iohBus[h];
    const u8 target = SadSlot(busTargets, static_cast<u8>(bus >> 5));
    const u8 position = static_cast<u8>(target >> 1);
    if ((target & 1) || position >= 4 || !((request.iohMask >> position) & 1) || (found & (1u << position))) break;
    busOf[position] = bus;
    found |= 1u << position;
  }
  if (found == (request.iohMask & 0xF)) return;
  u32 h = 0;
  for (u8 i = 0; i < 4; ++i)
    if ((request.iohMask >> i) & 1) busOf[i] = request.iohBus[h++];
}

}  // namespace

void ApplyMemoryCoherence(const CoherenceRequest& request) {
  const u8 cpus = static_cast<u8>(request.socketMask & 0xF);
  const u8 iohs = static_cast<u8>(request.iohMask & 0xF);
  const u8 slave0 = static_cast<u8>(request.slaveMask[0] & 0xF);
  const u8 slave1 = static_cast<u8>(request.slaveMask[1] & 0xF);
  u8 busOf[4] = {0, 0, 0, 0};
  IohBusByPosition(request, busOf);
  TraceMessage(MAP_TRACE, "MRC - Uncore coherence: CPUs 0x%x IOHs 0x%x hemisphere %d slaves 0x%x 0x%x\n", cpus, iohs,
               request.hemisphere, slave0, slave1);
  ProgramBboxModes(cpus, iohs, request.hemisphere, slave0, slave1, request.mmcfgBase);
  ApplyLlcSliceOption(cpus, request.mmcfgBase);
  ProgramSliceAllocations(cpus, request.mmcfgBase);
  SetBboxFixedBits(cpus, request.mmcfgBase);
  ProgramIohPortSettings(cpus, iohs, request.mmcfgBase, busOf);
  ApplyIohOptionBits(cpus, iohs, slave0, slave1, request.mmcfgBase, request.hemisphere);
  ProgramAgentVectors(cpus, iohs, request.hemisphere, slave0, slave1, request.mmcfgBase, busOf);
}

void FinishMemoryMap(u8 hemisphere, const DecoderScope& scope) {
  const u32 info = LocalCsrRead32(SocketInfoRegister);
  const u32 present = info & ((1u << MAX_CPU_SOCKETS) - 1);
  const u32 sbsp = (info >> 16) & 7;
  CoherenceRequest request{};
  request.socketMask = present;
  request.iohMask = (info >> 8) & 0xF;
  request.hemisphere = hemisphere;
  request.mmcfgBase = (LocalCsrRead32(MMCFG_BASE_REGISTER) & 0xF) << 28;
  request.iohBus = scope.iohBus;
  for (u16 s = 0; s < MAX_CPU_SOCKETS; ++s) {
    if (!(present & (1u << s))) continue;
    for (u8 b = 0; b < 2; ++b)
      if (ReadBranchMc(s, b, MC_MIRROR_CONTROL) & MC_MIRROR_SLAVE) request.slaveMask[b] |= 1u << s;
  }
  ApplyMemoryCoherence(request);

  for (u16 s = 0; s < MAX_CPU_SOCKETS; ++s)
    if ((present & (1u << s)) && s != sbsp) WriteUncore(s, PipeStartRegister, PARK_CMD_HALT);
  for (u16 s = 0; s < MAX_CPU_SOCKETS; ++s) {
    if (!(present & (1u << s))) continue;
    WriteUncore(s, PipeDataRegister, 0);
    WriteUncore(s, PipeCommandRegister, 0);
    WriteUncore(s, MrcDoneRegister, 0);
  }
  MicroSecondDelay(nullptr, kReleaseSettleUs);
}

}  // namespace sillet
