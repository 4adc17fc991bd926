// The steps of stage 13, DDR3InterfaceConfig.
#pragma once

#include "../Host.h"
#include "../MrcStatus.h"

namespace sillet {

MrcStatus InitDdrChannelEarly(Host& host);
MrcStatus InitDramConfig(Host& host, u8 smi, u8 ddr);
MrcStatus SetOdtCtl(Host& host, u8 smi, u8 ddr);
MrcStatus InitAmbTimingConfig(Host& host);
MrcStatus OutputClampSearch(Host& host, u8 smi);

}  // namespace sillet
