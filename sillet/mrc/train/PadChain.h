// Shared by ReadPadField and WritePadField: where a pad scan field lives.
#pragma once

#include "ScanFieldTable.h"
#include "TrainCommon.h"

namespace sillet {

struct PadChainAccess {
  u8 Port;
  u32 Command, Data;
  ScanField Field;
  u16 Length;
};

// The descriptor and registers of field `field` of the chain, or
// MRC_STRUCTURE_FAILURE for a field the descriptor table does not have.
MrcStatus PadChain(const Host& host, u8 smi, u8 ddrId, u8 chain, u16 field, PadChainAccess* out);
// Polls the chain's command register until the bits of busyMask read 0.
MrcStatus WaitPadEngine(Host& host, u8 smi, const PadChainAccess& a, u32 busyMask);

}  // namespace sillet
