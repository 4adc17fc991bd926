/*
 * Counts the nodes with usable memory and sets or clears bit 6 of the extended CMOS
 * interleave-capable byte, keeping its other bits.
 */
#include "../frame/Print.h"
#include "ExtendedCmos.h"
#include "RasPolicy.h"

namespace sillet {

namespace {
constexpr u8 kInterleaveCapableBit = 1u << 6;
}  // namespace

void ReportNodeInterleaveCapable(const SystemMemory& map) {
  u32 nodes = 0;
  for (u32 n = 0; n < MAX_MEMORY_NODES; ++n)
    if (map.Node[n].Usable != 0) ++nodes;
  const u8 value = ReadExtendedCmos(kCmosInterleaveCapable);
  // Only 2, 4 or 8 populated nodes qualify; 6 nodes clears the bit.
  if (nodes == 2 || nodes == 4 || nodes == 8) {
    TraceMessage(TRACE_BIOS, "BIOS - Current config is Node Interleave Capable.\n");
    WriteExtendedCmos(kCmosInterleaveCapable, static_cast<u8>(value | kInterleaveCapableBit));
  } else {
    TraceMessage(TRACE_BIOS, "BIOS - Current config is NOT Node Interleave Capable.\n");
    WriteExtendedCmos(kCmosInterleaveCapable, static_cast<u8>(value & ~kInterleaveCapableBit));
  }
}

}  // namespace sillet
