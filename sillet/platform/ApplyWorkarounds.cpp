#include "../frame/Print.h"
#include "PlatformHooks.h"

namespace sillet {

// The per-socket workaround register and its report come with the board's
// electrical and workaround hooks; until then nothing is applied.
void ApplyWorkarounds(MemSetup&) {
  TraceMessage(1, "BIOS - ApplyWorkarounds: not built yet, no workaround applied\n");
}

}  // namespace sillet
