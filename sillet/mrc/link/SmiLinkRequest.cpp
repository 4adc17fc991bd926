#include "../../frame/Print.h"
#include "SmiLink.h"

namespace sillet {

// The request hand-shake with the processor comes with the SMI link layer;
// until then the request is only traced.
void SmiLinkRequest(Host& host, u32 code) {
  TraceMessage(1, "MRC - SmiLinkRequest(%d) S%d.Br%d: not in this build\n", code, host.Socket, host.Branch);
}

}  // namespace sillet
