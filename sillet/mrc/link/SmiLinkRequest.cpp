// A request to the socket's link agent through the uncore scratch
// registers and its doorbell. The doorbell clears when the request is
// served; the wait has no limit of its own.
#include "../McRegisters.h"
#include "LinkRegisters.h"
#include "SmiLink.h"

namespace sillet {

void SmiLinkRequest(Host& host, u32 code) {
  const u32 savedCode = ReadU(host, U_REQUEST_DEVICE, U_REQUEST_FUNCTION, U_REQUEST_CODE);
  const u32 savedTarget = ReadU(host, U_REQUEST_DEVICE, U_REQUEST_FUNCTION, U_REQUEST_TARGET);
  const u32 savedFailure = ReadU(host, U_DOORBELL_DEVICE, U_DOORBELL_FUNCTION, U_BRANCH_FAILURE);
  WriteU(host, U_DOORBELL_DEVICE, U_DOORBELL_FUNCTION, U_BRANCH_FAILURE, savedFailure & ~FieldMask(17, 16));
  WriteU(host, U_REQUEST_DEVICE, U_REQUEST_FUNCTION, U_REQUEST_CODE, code);
  WriteU(host, U_REQUEST_DEVICE, U_REQUEST_FUNCTION, U_REQUEST_TARGET, host.Branch + 12u);
  WriteU(host, U_DOORBELL_DEVICE, U_DOORBELL_FUNCTION, U_DOORBELL, 1);
  while (ReadU(host, U_DOORBELL_DEVICE, U_DOORBELL_FUNCTION, U_DOORBELL) & 1) {
  }
  WriteU(host, U_REQUEST_DEVICE, U_REQUEST_FUNCTION, U_REQUEST_CODE, savedCode);
  WriteU(host, U_REQUEST_DEVICE, U_REQUEST_FUNCTION, U_REQUEST_TARGET, savedTarget);
  WriteU(host, U_DOORBELL_DEVICE, U_DOORBELL_FUNCTION, U_BRANCH_FAILURE, savedFailure);
}

}  // namespace sillet
