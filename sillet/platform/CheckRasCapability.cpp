// After the node memory map is gathered: withdraw the RAS modes the
// installed memory cannot support, choose the mirror layout, and record
// what this configuration can do for the next boot's requests.
#include "../frame/Print.h"
#include "../frame/Registers.h"
#include "ExtendedCmos.h"
#include "PlatformHooks.h"
#include "RasChecks.h"
#include "RasPolicy.h"

namespace sillet {

namespace {


const char* Is(bool capable) { return capable ? "IS" : "is NOT"; }

// Bit s set = socket s present; the board register has it inverted.
u8 PresentSockets() {
  u8 value = 0;
  ReadPlatformRegister(GetLocalSocketId(), kBoardCpuPresenceRegister, &value);
  return static_cast<u8>(~value & 0x0F);
}

}  // namespace

void CheckRasCapability(const SystemMemory& map, MemSetup& setup) {
  const RasCapability cap = EvaluateRasCapability(map, PresentSockets());

  TraceMessage(TRACE_BIOS, "BIOS - Current config %s Memory Mirror Capable.\n", Is(cap.mirror));
  if (!cap.mirror) {
    TraceMessage(TRACE_BIOS, "BIOS - Doing NonMirrored.\n");
    setup.MirrorRequest = kMirrorRequestNone;
    OemSetInterMirrorCap(false);
  } else if (setup.MirrorRequest != kMirrorRequestNone) {
    if (IsSingleMboxConfig(map)) {
      TraceMessage(TRACE_BIOS,
                   "BIOS - Doing MemInterSocketMirror. CPUs have single MBOX config with MBOX0 populated.\n");
      OemSetInterMirrorCap(true);
      SetInterSocketMirrorPairs(setup);
    } else {
      TraceMessage(TRACE_BIOS,
                   "BIOS - Doing MemIntraSocketMirror. CPUs have dual MBOX config with MBOX0 and MBOX1 populated.\n");
      OemSetInterMirrorCap(false);
      SetIntraSocketMirrorPairs(setup);
    }
  }

  TraceMessage(TRACE_BIOS, "BIOS - Current config %s Rank Spare Capable.\n", Is(cap.spare));
  if (!cap.spare) {
    TraceMessage(TRACE_BIOS, "BIOS - Doing SpareEnable = 0.\n");
    setup.RankSparing = 0;
    for (u32 n = 0; n < kNodeCount; ++n) setup.Node[n].SpareMode = kSpareModeNone;
  }

  TraceMessage(TRACE_BIOS, "BIOS - Current config %s DDDC Capable.\n", Is(cap.dddc));
  if (!cap.dddc) {
    TraceMessage(TRACE_BIOS, "BIOS - Options &= ~DOUBLE_CHIPKILL_EN .\n");
    setup.Options &= ~kOptionDoubleChipkill;
  }

  WriteExtendedCmos(kCmosRasMode, RasModeCmosByte(ReadExtendedCmos(kCmosRasMode), cap));
  WriteExtendedCmos(kCmosRasCapable, RasCapableCmosByte(ReadExtendedCmos(kCmosRasCapable), cap));
  UpdateCmosChecksum();
  ApplyWorkarounds(setup);
}

}  // namespace sillet
