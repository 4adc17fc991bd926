// Mirroring: pairing nodes as master and slave. Not in this build: no pair
// is formed and the map is built without a mirror.
#include "../../frame/Print.h"
#include "MemoryInstall.h"

namespace sillet {

void ConfigureMirroring(SystemMemory&, MemSetup&, u8) {
  TraceMessage(kTraceMapWarning, "MRC - Mirroring is not in this build; memory is mapped without a mirror\n");
}

}  // namespace sillet
