// The memory map's fatal stop: a failed build never reaches the decoders.
#include "../MrcAssert.h"
#include "Interleave.h"

namespace sillet {

void StopOnMapFailure(MapStatus status) {
  if (status != kMapOk) AssertOnError(status);
}

}  // namespace sillet
