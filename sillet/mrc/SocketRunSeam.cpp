// Host builds only: the test seam that replaces a socket's run with a
// scripted one. The image has no writable data and no seam.
#include "Mrc.h"

#if !SILLET_IMAGE
namespace sillet {

namespace {
SocketRunSeam activeSeam = nullptr;
MemSetupSeam activeSetupSeam = nullptr;
}

void SetSocketRunSeam(SocketRunSeam seam) { activeSeam = seam; }
SocketRunSeam ActiveSocketRunSeam() { return activeSeam; }
void SetMemSetupSeam(MemSetupSeam seam) { activeSetupSeam = seam; }
MemSetupSeam ActiveMemSetupSeam() { return activeSetupSeam; }

}  // namespace sillet
#endif
