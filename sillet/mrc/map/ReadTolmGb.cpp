// Top of low memory: the local uncore's 0x40E0 bits 3:0 in 256 MB units
// (the same nibble places the configuration window, which starts where low
// memory ends), in whole GB rounded down.
#include "../../frame/Registers.h"
#include "MapRegisters.h"
#include "ProgramSadTad.h"

namespace sillet {

u8 ReadTolmGb() { return static_cast<u8>((LocalCsrRead32(SAD_CONTROL) & SAD_TOLM_MASK) / 4); }

}  // namespace sillet
