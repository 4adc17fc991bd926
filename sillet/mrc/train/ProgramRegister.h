#pragma once

#include "../Host.h"
#include "../MrcStatus.h"

namespace sillet {

// Sends a DIMM's register control words through (slot, rank)'s chip selects.
MrcStatus ProgramRegister(Host& host, u8 smi, u8 ddr, u8 slot, u8 rank);

}  // namespace sillet
