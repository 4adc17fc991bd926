// The SMI links and DDR channels after a boot, as a person reads them: per
// socket and branch the link (trained or not, the clock point it runs at,
// failed-over lanes against the dead lanes of the description, the last
// training's failure reason, retrains), each buffer's DDR ports (DIMMs in
// use, DRAM reset, clock enables, auto-refresh, refresh interval and nRFC,
// the timing words decoded, ODT control words), each rank's mode
// registers as the DRAM received them, the controller's refresh schedule,
// then the link and channel checks (checks/SmiLinkChecks.h,
// checks/ChannelChecks.h).
#pragma once

#include <string>

#include "boot/HostFirmware.h"
#include "model/Machine.h"

namespace sim {

std::string format_links(const Machine& m, const boot::BootRecord& record);

}  // namespace sim
