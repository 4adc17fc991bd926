/*
 * Defines the RAS policy entry points with bodies that do nothing.
 */
#include "RasPolicy.h"

namespace sillet {

void RequestMemoryRas(MemSetup&) {}

void CheckRasCapability(const SystemMemory&, MemSetup&) {}

void ReportNodeInterleaveCapable(const SystemMemory&) {}

}  // namespace sillet
