// Placeholder bodies of the link steps; replaced by the link speed,
// electrical and link check files.
#include "QpiRc/QpiStage.h"

namespace sillet {

void ConfigureLinksForReset(HostParm& block, SocketData&) { block.ResetRequest |= QPI_RESET_WARM; }
void VerifyIohLinkPeers(HostParm&, SocketData&) {}
void CheckLinkHealth(HostParm&, SocketData&) {}

}  // namespace sillet
