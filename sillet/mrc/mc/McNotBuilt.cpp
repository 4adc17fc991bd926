// Placeholder for the board's memory voltage hook until the platform layer
// provides it: the regulator is left as it is.
#include "Mc.h"
#include "McInternal.h"

namespace sillet {

MrcStatus ConfigureMemoryVr(Host&) { return MRC_SUCCESS; }

}  // namespace sillet
