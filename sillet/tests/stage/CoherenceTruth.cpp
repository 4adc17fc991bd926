// Truth check of the uncore coherence set-up after every boot that ends
// well: home agent modes, slice allocations, agent vectors, IOH settings
// and the processor steps of every present socket, against the true
// presence and the description's slice and core sources. Boots whose
// branch work is scripted install no memory map and are left out.
#include "StageBoot.h"

#include "checks/CoherenceChecks.h"
#include "checks/SystemMemoryMap.h"

namespace stage_test {
namespace {

// The block bytes that the QuickPath stage copied into the IOH option
// register, bit by bit.
constexpr u32 kIohOptionBytes[5] = {0x02D, 0x02E, 0x030, 0x02F, 0x031};

std::vector<std::string> Coherence(const StageRun& run) {
  if (!run.fabric || run.record.scripted_memory) return {};
  const FabricTruth t = fabric_truth(run.fabric->desc(), run.sbsp_socket);
  CoherenceInputs in;
  in.cpus = t.cpus;
  in.iohs = t.iohs;
  in.sbsp = run.sbsp_socket;
  in.cpu_model = CpuModelOf(run.machine->platform(), run.sbsp_socket);
  in.hemisphere = SystemMemoryBytes::read(*run.machine).hemisphere();
  for (u32 bit = 0; bit < 5; ++bit) in.ioh_option |= u8((run.record.block[kIohOptionBytes[bit]] & 1) << bit);
  return check_coherence(*run.machine, *run.fabric, in);
}

RegisterCheck coherence("coherence", Coherence);

}  // namespace
}  // namespace stage_test
