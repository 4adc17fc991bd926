/*
 * Writes one pad chain field by looking up its access registers, waiting for the pad engine,
 * storing the data word, then issuing the write command and waiting for it to finish.
 */
#include "PadChain.h"

namespace sillet {

// The field's two top bits carry the control code, mode + 2.
MrcStatus WritePadField(Host& host, u8 smi, u8 ddrId, u8 chain, u16 field, u32 value, u8 mode) {
  PadChainAccess a;
  TRAIN_TRY(PadChain(host, smi, ddrId, chain, field, &a));
  const u32 w = a.Field.Width;
  TRAIN_TRY(WaitPadEngine(host, smi, a, 0xC0000000));
  // Example: with width 8 and mode 1, the low 6 bits of value are kept and the top two bits become
  // 3.
  const u32 data = (value & ((1u << (w - 2)) - 1)) | (static_cast<u32>(mode + 2) << (w - 2));
  TRAIN_TRY(WriteAmbCfgInband(host, smi, a.Port, a.Data, data));
  TRAIN_TRY(WriteAmbCfgInband(host, smi, a.Port, a.Command, 0x40000000u | (a.Field.FirstBit + w - 1)));
  return WaitPadEngine(host, smi, a, 0x40000000);
}

}  // namespace sillet
