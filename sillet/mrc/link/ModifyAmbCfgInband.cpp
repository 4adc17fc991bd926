/*
 * Reads one buffer register in-band, swaps in the masked bits and writes it back; a failed read
 * writes nothing, and *written is filled only after a successful write.
 */
#include "../McRegisters.h"
#include "SmiLink.h"

namespace sillet {

MrcStatus ModifyAmbCfgInband(Host& host, u8 smi, u8 ddrId, u32 address, u32 mask, u32 value, u32* written) {
  u32 old = 0;
  MrcStatus status = ReadAmbCfgInband(host, smi, ddrId, address, &old);
  if (status != MRC_SUCCESS) return status;
  const u32 next = ReplaceBits(old, mask, value);
  status = WriteAmbCfgInband(host, smi, ddrId, address, next);
  if (status == MRC_SUCCESS && written) *written = next;
  return status;
}

}  // namespace sillet
