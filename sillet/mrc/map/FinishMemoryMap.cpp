// The end of the memory map: the uncore coherence updates for the new map,
// then the other sockets leave the memory stage (command -1) and the
// cross-socket registers are cleared.
#include "../../frame/ModuleEntry.h"
#include "../../frame/Print.h"
#include "../../frame/Registers.h"
#include "../../frame/Timer.h"
#include "../Pipe.h"
#include "MapRegisters.h"
#include "ProgramSadTad.h"

namespace sillet {

namespace {

constexpr u32 kReleaseSettleUs = 5000;

}  // namespace

void ApplyMemoryCoherence(const CoherenceRequest&) {
  TraceMessage(MAP_TRACE, "MRC - Uncore coherence update for the memory map: not in this build\n");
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
