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

// What the previous boot recorded: mirror capable (CMOS 0x49 bit 4) and
// mirrored across sockets (CMOS 0x08 bit 4).
bool OemGetMirrorCap();
bool OemGetInterMirrorCap();
void OemSetInterMirrorCap(bool interSocket);

// Mirror pairs (node indices) written into MemSetup.
void SetInterSocketMirrorPairs(MemSetup& setup);  // 0 to 2, 4 to 6
void SetIntraSocketMirrorPairs(MemSetup& setup);  // 0 to 1, 2 to 3, 4 to 5, 6 to 7

}  // namespace sillet
