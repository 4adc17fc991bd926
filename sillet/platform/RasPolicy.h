// The platform's memory RAS policy: what setup (CMOS) requests before the
// branches are initialised, what the installed memory can really support
// once it is known, and the capability bits kept in CMOS for the next boot.
#pragma once

#include "../frame/Types.h"
#include "../mrc/map/SystemMemory.h"
#include "MemSetup.h"

namespace sillet {

// Interleave, RAS mode, extended self test and margining requests from
// CMOS into MemSetup; runs right after the defaults.
void RequestMemoryRas(MemSetup& setup);

// Withdraws the RAS modes the gathered node map cannot support, chooses
// the mirror pairs and records the capabilities in CMOS.
void CheckRasCapability(const SystemMemory& map, MemSetup& setup);

// CMOS 0x0E bit 6: 2, 4 or 8 nodes with usable memory.
void ReportNodeInterleaveCapable(const SystemMemory& map);

}  // namespace sillet
