// The processor side of a branch: the memory controller's base settings
// with the buffer reset and type detection (stage 0), its DRAM timing
// registers (18), the refresh schedule (19) and the final settings (22).
#pragma once

#include "../Host.h"
#include "../MrcStatus.h"

namespace sillet {

MrcStatus InitChipset(Host& host);
MrcStatus InitMemoryHostConfig(Host& host);
MrcStatus StartMemoryHostRefresh(Host& host);
MrcStatus FinalHostSettings(Host& host);
MrcStatus MBPowerSaving(Host& host);

// The branch's buffer reset line: released when release is true.
MrcStatus FbdReset(Host& host, bool release);

}  // namespace sillet
