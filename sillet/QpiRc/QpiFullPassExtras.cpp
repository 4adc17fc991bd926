// Placeholder bodies of the coherence options and the error status
// collection; replaced by their own files.
#include "QpiRc/QpiStage.h"

namespace sillet {

void ProgramCoherenceOptions(HostParm&, const SocketData&) {}
void CollectErrorStatus(HostParm&, const SocketData&) {}

}  // namespace sillet
