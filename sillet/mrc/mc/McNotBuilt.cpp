// Placeholders for the memory controller layer while it is being built.
#include "../timing/FrequencyTable.h"
#include "Mc.h"

namespace sillet {

MrcStatus InitChipset(Host& host) {
  host.BaseClockCode = kBaseClock133;
  return MRC_SUCCESS;
}
MrcStatus InitMemoryHostConfig(Host&) { return MRC_SUCCESS; }
MrcStatus StartMemoryHostRefresh(Host&) { return MRC_SUCCESS; }
MrcStatus FinalHostSettings(Host&) { return MRC_SUCCESS; }

}  // namespace sillet
