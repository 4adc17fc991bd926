// Mirror capability of the previous boot, kept in extended CMOS, and the
// mirror pairs the two mirror layouts use.
#include "../frame/Print.h"
#include "ExtendedCmos.h"
#include "RasPolicy.h"

namespace sillet {

namespace {
constexpr u8 kMirrorCapableBit = 1u << 4;     // CMOS 0x49
constexpr u8 kInterMirrorBit = 1u << 4;       // CMOS 0x08
}  // namespace

bool OemGetMirrorCap() {
  if (ReadExtendedCmos(kCmosRasMode) & kMirrorCapableBit) {
    TraceMessage(TRACE_BIOS, "BIOS - OemGetMirrorCap() Return TRUE\n");
    return true;
  }
  TraceMessage(TRACE_BIOS, "BIOS - OemGetMirrorCap() Return FALSE\n");
  return false;
}

bool OemGetInterMirrorCap() {
  if (ReadExtendedCmos(kCmosInterMirrorLastBoot) & kInterMirrorBit) {
    TraceMessage(TRACE_BIOS, "BIOS - OemGetInterMirrorCap() Return TRUE\n");
    return true;
  }
  TraceMessage(TRACE_BIOS, "BIOS - OemGetInterMirrorCap() Return FALSE\n");
  return false;
}

void OemSetInterMirrorCap(bool interSocket) {
  const u8 value = ReadExtendedCmos(kCmosInterMirrorLastBoot);
  if (interSocket) {
    WriteExtendedCmos(kCmosInterMirrorLastBoot, static_cast<u8>(value | kInterMirrorBit));
    TraceMessage(TRACE_BIOS, "BIOS - OemSetInterMirrorCap() set TRUE\n");
  } else {
    WriteExtendedCmos(kCmosInterMirrorLastBoot, static_cast<u8>(value & ~kInterMirrorBit));
    TraceMessage(TRACE_BIOS, "BIOS - OemSetInterMirrorCap() set FALSE\n");
  }
}

void SetInterSocketMirrorPairs(MemSetup& setup) {
  setup.MirrorMaster[0] = 0;
  setup.MirrorSlave[0] = 2;
  setup.MirrorMaster[1] = 4;
  setup.MirrorSlave[1] = 6;
  // Pairs 2 and 3 are unused here; a layout chosen earlier in the boot
  // (intra-socket from the request) must not leave node 4 or 6 in them.
  for (u8 p = 2; p < 4; ++p) {
    setup.MirrorMaster[p] = 0xFF;
    setup.MirrorSlave[p] = 0xFF;
  }
}

void SetIntraSocketMirrorPairs(MemSetup& setup) {
  for (u8 p = 0; p < 4; ++p) {
    setup.MirrorMaster[p] = static_cast<u8>(2 * p);
    setup.MirrorSlave[p] = static_cast<u8>(2 * p + 1);
  }
}

}  // namespace sillet
