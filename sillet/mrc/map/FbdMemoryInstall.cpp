#include "MemoryInstall.h"

namespace sillet {

u32 FbdMemoryInstall(Host&, SystemMemory&, MemSetup&) { return 0; }

}  // namespace sillet
