// Field access on the buffer's misc pad scan chain, over SMBus through the
// channel's first DDR channel record. The chain engine takes a command in
// 0x400070B8 and is busy (bits 31:30) until it is done; these polls have no
// time limit (every SMBus transfer in them has its own).
#include "../McRegisters.h"
#include "../spd/Spd.h"
#include "InbandWords.h"
#include "LinkRegisters.h"
#include "SmiLink.h"

namespace sillet {

namespace {

u32 ChainLength(const Host& host) { return kMiscChainLength[host.MbType == 2 ? 0 : 1]; }

MrcStatus WaitScanEngine(Host& host, const HostDdrChannel& buffer, u32 busy) {
  for (;;) {
    u32 command = 0;
    const MrcStatus status = ReadAmbSmb(host, buffer, MB_SCAN_COMMAND, &command);
    if (status != MRC_SUCCESS) return status;
    if (!(command & busy)) return MRC_SUCCESS;
  }
}

// Enables the chain and waits until the engine is idle.
MrcStatus PrepareScan(Host& host, const HostDdrChannel& buffer) {
  u32 enable = 0;
  MrcStatus status = ReadAmbSmb(host, buffer, MB_SCAN_ENABLE, &enable);
  if (status != MRC_SUCCESS) return status;
  if (!(enable & 1)) {
    status = WriteAmbSmb(host, buffer, MB_SCAN_ENABLE, enable | 1);
    if (status != MRC_SUCCESS) return status;
  }
  return WaitScanEngine(host, buffer, kPadScanReadBusy | kPadScanWriteBusy);
}

}  // namespace

MrcStatus ReadPadScanField(Host& host, u8 smi, PadScanDescriptor field, u32* lo, u32* hi) {
  const HostDdrChannel& buffer = host.Smi[smi & 1].Ddr[0];
  MrcStatus status = PrepareScan(host, buffer);
  if (status != MRC_SUCCESS) return status;
  status = WriteAmbSmb(host, buffer, MB_SCAN_COMMAND, PadScanReadCommand(ChainLength(host), field.FirstBit));
  if (status != MRC_SUCCESS) return status;
  status = WaitScanEngine(host, buffer, kPadScanReadBusy);
  if (status != MRC_SUCCESS) return status;
  u32 l = 0, h = 0;
  status = ReadAmbSmb(host, buffer, MB_SCAN_LO, &l);
  if (status != MRC_SUCCESS) return status;
  status = ReadAmbSmb(host, buffer, MB_SCAN_HI, &h);
  if (status != MRC_SUCCESS) return status;
  const ScanWindow mask = PadScanFieldMask(field.Width);
  *lo = l & mask.Lo;
  *hi = h & mask.Hi;
  return MRC_SUCCESS;
}

MrcStatus WritePadScanField(Host& host, u8 smi, PadScanDescriptor field, u32 lo, u32 hi, u8 mode) {
  const HostDdrChannel& buffer = host.Smi[smi & 1].Ddr[0];
  MrcStatus status = PrepareScan(host, buffer);
  if (status != MRC_SUCCESS) return status;
  // The field's first two bits (lo bits 31:30) carry the control code.
  const ScanWindow mask = PadScanFieldMask(field.Width);
  status = WriteAmbSmb(host, buffer, MB_SCAN_LO, (lo & mask.Lo) | (static_cast<u32>(mode) << 30));
  if (status != MRC_SUCCESS) return status;
  status = WriteAmbSmb(host, buffer, MB_SCAN_HI, hi & mask.Hi);
  if (status != MRC_SUCCESS) return status;
  status = WriteAmbSmb(host, buffer, MB_SCAN_COMMAND, PadScanWriteCommand(field.FirstBit));
  if (status != MRC_SUCCESS) return status;
  return WaitScanEngine(host, buffer, kPadScanWriteBusy);
}

MrcStatus UpdatePadScanField(Host& host, u8 smi, PadScanDescriptor field, u32 value[2], bool set, bool write,
                             u8 mode) {
  u32 lo = 0, hi = 0;
  const MrcStatus status = ReadPadScanField(host, smi, field, &lo, &hi);
  if (status != MRC_SUCCESS) return status;
  if (!write) {
    value[0] = lo;
    value[1] = hi;
    return MRC_SUCCESS;
  }
  if (set) {
    lo |= value[0];
    hi |= value[1];
  } else {
    lo &= ~value[0];
    hi &= ~value[1];
  }
  return WritePadScanField(host, smi, field, lo, hi, mode);
}

}  // namespace sillet
