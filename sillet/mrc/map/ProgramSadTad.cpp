#include "ProgramSadTad.h"

namespace sillet {

void ProgramSadTad(SystemMemory&, u8) {}

u8 ReadTolmGb() { return 2; }

}  // namespace sillet
