// The in-band pad scan chains' field descriptors of the platform memory
// table (descriptor set 0 for MB2, 1 for MB1), and the chains' lengths.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

struct ScanField {
  u16 FirstBit;
  u8 Width;          // two control bits and Width - 2 data bits
};

inline constexpr u32 kWideChainFields = 81;
inline constexpr u32 kPortChainFields = 586;

// wide: the buffer-wide chain, else the DDR port chain. False for a field
// or set the table does not have.
bool ScanFieldDescriptor(bool wide, u8 set, u16 field, ScanField* out);
u16 ScanChainLength(bool wide, u8 set);

}  // namespace sillet
