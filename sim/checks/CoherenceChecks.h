// Truth checks of the uncore coherence set-up at the end of the memory
// stage: the home agents' mode and node ids, the cache slice allocations,
// the agent vectors, the IOH port and agent settings, and the processor
// steps every present socket applied (its MSRs against the options its
// debug mask asks for). Every expected value is derived here from the true
// presence and the description's slice and core sources; the firmware's
// tables are never read.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/Machine.h"
#include "model/fabric/Fabric.h"

namespace sim {

struct CoherenceInputs {
  u8 cpus = 0, iohs = 0;  // true presence
  int sbsp = 0;
  int cpu_model = 15;     // 14 or 15
  bool hemisphere = false;  // the memory map's hemisphere flag
  // IOH option register (legacy IOH device 20 function 1 0x94) bits 4-0 as
  // the QuickPath stage left them (HostParm bytes 0x02D, 0x02E, 0x030,
  // 0x02F, 0x031 non-zero).
  u8 ioh_option = 0;
};

// Uncore 0x484 and 0x880 of socket s as the description makes them.
u32 described_uncore(const Platform& p, int socket, u16 offset);

std::vector<std::string> check_coherence(const Machine& m, const Fabric& f, const CoherenceInputs& in);

// One line per present socket for the boot report: mode code, enabled
// slices and cores, slice option, vectors, IOH options; and the IOHs' port
// settings.
std::vector<std::string> coherence_report(const Machine& m, const Fabric* f);

}  // namespace sim
