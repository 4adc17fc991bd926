// The per-socket workaround word in uncore register 0x4C0 and the hub's
// mirror bits. A word that must change needs a reset to take effect; the
// register keeps its value over the reset that keeps power, so the boot
// after it finds the word in place and goes on.
#include "../frame/Access.h"
#include "../frame/Print.h"
#include "../frame/Registers.h"
#include "../frame/TraceLevels.h"
#include "../mrc/Mrc.h"
#include "PlatformHooks.h"
#include "WorkaroundWord.h"

namespace sillet {

namespace {

constexpr u16 kWorkaroundRegister = 0x4C0;  // device 0, function 4, offset 0xC0
constexpr u64 kHubMirrorRegister = PciAddress(0, 20, 1, 0x94);
constexpr u32 kOptionClearedByHub = 1u << 28;
constexpr u16 kResetPort = 0xCF9;
constexpr u8 kResetKeepPower = 0x06;
constexpr u8 kResultResetNeeded = 2;

}  // namespace

void ApplyWorkarounds(MemSetup& setup) {
  u32 regs[4] = {};
  CpuidQuery(1, 0, regs);
  WorkaroundInput in = {};
  in.mirrorRequest = setup.MirrorRequest;
  in.hemisphere = setup.HemisphereMode;
  __builtin_memcpy(in.masters, setup.MirrorMaster, sizeof(in.masters));
  __builtin_memcpy(in.slaves, setup.MirrorSlave, sizeof(in.slaves));
  in.steppingCode = CpuSteppingCodeOf(regs[0]);
  in.nehalem = CpuTypeOf(regs[0]) == kCpuTypeNhmEx;

  u16 sockets[MAX_CPU_SOCKETS] = {};
  u32 count = 0;
  GetSystemCpuSocketList(sockets, &count);
  u32 word = 0;
  for (u32 i = 0; i < count; ++i) {
    const u16 s = sockets[i];
    in.socket = static_cast<u8>(s);
    in.options = setup.Options;
    const u32 old = CsrRead32(s, 0, 0, kWorkaroundRegister);
    const bool hit = MirrorPairHits(in);
    u32 hub = 0;
    if (!in.nehalem) {
      PciCfgWrite32(kHubMirrorRegister, HubMirrorBits(PciCfgRead32(kHubMirrorRegister), hit, in));
      hub = PciCfgRead32(kHubMirrorRegister);
      if (hub & 2u) setup.Options &= ~kOptionClearedByHub;
    }
    word = WorkaroundWordOf(in, hit, hub);
    if (word != old) {
      CsrWrite32(s, 0, 0, kWorkaroundRegister, word);
      setup.ResultByte = kResultResetNeeded;
    }
  }

  TraceMessage(TRACE_BIOS, "BIOS - Printing Applied Workarounds - START\n");
  if (word & kWorkaroundMirrorPatch)
    TraceMessage(TRACE_BIOS, "BIOS - Apply patch for mirroring with NHM-EX C0 and Intersocket Mirroring\n");
  if (word & kWorkaroundRing0Pcsr) TraceMessage(TRACE_BIOS, "BIOS - Enable/disable ring0 read access to PCSRs\n");
  if (word & kWorkaroundMirrorLater)
    TraceMessage(TRACE_BIOS, "BIOS - Apply patch only for mirroring with NHM-EX D0 or above\n");
  TraceMessage(TRACE_BIOS, "BIOS - Printing the Applied Workarounds - END\n");
  if (setup.ResultByte == kResultResetNeeded) {
    TraceMessage(TRACE_MRC, "MRC - Issuing Platform Reset");
    IoWrite8(kResetPort, kResetKeepPower);
    HaltForever();  // the reset does not come back here
  }
}

}  // namespace sillet
