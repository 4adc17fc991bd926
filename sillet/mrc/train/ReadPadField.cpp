// In-band pad scan field access: the buffer-wide chain (always through
// DDR port 0) and the DDR port chain of each port. The scan engine takes
// one command at a time; its busy bits have no time limit of their own.
#include "PadChain.h"

namespace sillet {

MrcStatus PadChain(const Host& host, u8 smi, u8 ddrId, u8 chain, u16 field, PadChainAccess* out) {
  const bool wide = chain == kWideChain;
  const u8 set = host.Smi[smi].Ddr[wide ? 0 : (ddrId & 1)].PadSet;
  out->Port = wide ? 0 : ddrId;
  out->Command = wide ? BUF_WIDE_SCAN_COMMAND : BUF_PORT_SCAN_COMMAND;
  out->Data = wide ? BUF_WIDE_SCAN_DATA : BUF_PORT_SCAN_DATA;
  out->Length = ScanChainLength(wide, set);
  if (!ScanFieldDescriptor(wide, set, field, &out->Field) || out->Field.Width < 3) {
    TraceMessage(TRACE_TRAIN, "MRC - No pad scan field %d on chain %d, set %d\n", field, chain, set);
    return MRC_STRUCTURE_FAILURE;
  }
  return MRC_SUCCESS;
}

MrcStatus WaitPadEngine(Host& host, u8 smi, const PadChainAccess& a, u32 busyMask) {
  for (;;) {
    u32 v = 0;
    TRAIN_TRY(ReadAmbCfgInband(host, smi, a.Port, a.Command, &v));
    if ((v & busyMask) == 0) return MRC_SUCCESS;
  }
}

MrcStatus ReadPadField(Host& host, u8 smi, u8 ddrId, u8 chain, u16 field, u32* out) {
  PadChainAccess a;
  TRAIN_TRY(PadChain(host, smi, ddrId, chain, field, &a));
  const u32 w = a.Field.Width;
  TRAIN_TRY(WaitPadEngine(host, smi, a, 0xC0000000));
  TRAIN_TRY(WriteAmbCfgInband(host, smi, a.Port, a.Command, 0x80000000u | (a.Length - a.Field.FirstBit - w)));
  TRAIN_TRY(WaitPadEngine(host, smi, a, 0x80000000));
  u32 v = 0;
  TRAIN_TRY(ReadAmbCfgInband(host, smi, a.Port, a.Data, &v));
  *out = v & ((1u << (w - 2)) - 1);
  return MRC_SUCCESS;
}

}  // namespace sillet
