// The misc pad scan chain settings of one buffer, before its link trains.
#include "../../frame/Print.h"
#include "LinkRegisters.h"
#include "SmiLink.h"

namespace sillet {

namespace {

// Goes into lo bits 31:30 of every field written here.
constexpr u8 kScanMode = 3;
constexpr u8 kField6 = 6, kField7 = 7, kField9 = 9, kField20 = 20, kField39 = 39;

// Each call is a full read, set-or-clear and write of one field over SMBus; on true the bits of lo
// and hi are ORed in, on false they are cleared.
MrcStatus Update(Host& host, u8 smi, u8 set, u8 field, bool on, u32 lo, u32 hi = 0) {
  u32 value[2] = {lo, hi};
  return UpdatePadScanField(host, smi, MiscPadScanField(set, field), value, on, true, kScanMode);
}

}  // namespace

MrcStatus PadScanMisc(Host& host, u8 smi) {
  TraceMessage(kTraceLink, "MRC - PadScanMisc[START]\n");
  const bool mb2 = host.MbType == 2;
  // Set 0 holds the type 2 buffer's fields and set 1 the other buffer's, matching
  // MiscPadScanField.
  const u8 set = mb2 ? 0 : 1;
  // Each later step runs only while status is still success, so the first failure ends the
  // sequence with that status.
  MrcStatus status = Update(host, smi, set, kField20, false, 0x20000000);
  if (status == MRC_SUCCESS) status = Update(host, smi, set, kField9, true, mb2 ? 0x1C000000 : 0x38000000);
  // Mask 5 takes bit 0 or bit 2 of the second option word; field 7 gets bit 29 set and then bit 26
  // cleared.
  if (status == MRC_SUCCESS && (mb2 || (host.Options2 & 5))) {
    status = Update(host, smi, set, kField7, true, 0x20000000);
    if (status == MRC_SUCCESS) status = Update(host, smi, set, kField7, false, 0x04000000);
  }
  if (status == MRC_SUCCESS && mb2) {
    status = Update(host, smi, set, kField20, true, 0x00100000);
    if (status == MRC_SUCCESS) status = Update(host, smi, set, kField6, true, 0x00200000);
    // This field also reaches into the hi word, so its change carries a second dword.
    if (status == MRC_SUCCESS) status = Update(host, smi, set, kField39, true, 0x0C000008, 0x18000000);
  }
  TraceMessage(kTraceLink, "MRC - PadScanMisc[END] SMI channel %d. Status = %08x\n", smi, status);
  return status;
}

}  // namespace sillet
