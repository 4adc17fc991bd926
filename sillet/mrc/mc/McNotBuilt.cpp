// Placeholders while the controller layer is being brought up on the
// buffers and links: stage 0 and stage 19 (their full bodies are in
// pending/, outside the build, until the in-band path and the self test's
// refresh enable are in), and the board's memory voltage hook.
#include "../timing/FrequencyTable.h"
#include "Mc.h"
#include "McInternal.h"

namespace sillet {

MrcStatus InitChipset(Host& host) {
  host.BaseClockCode = kBaseClock133;
  return MRC_SUCCESS;
}
MrcStatus StartMemoryHostRefresh(Host&) { return MRC_SUCCESS; }
MrcStatus ConfigureMemoryVr(Host&) { return MRC_SUCCESS; }

}  // namespace sillet
