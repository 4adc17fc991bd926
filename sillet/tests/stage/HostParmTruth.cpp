// Truth checks of the full pass's last steps after every boot that ends
// well: the topology copy in the kept block, the coherence participant
// lists of every CPU, and the error snapshot against the injected values.
#include "StageBoot.h"

#include "checks/HostParmChecks.h"
#include "model/devices/Chipset.h"

namespace stage_test {
namespace {

// Platform register 7 below 16 lets the link check write the router link
// ports' status back before the snapshot.
constexpr u8 kLinkCheckRegister = 7;
constexpr u8 kLinkCheckWriteBackBelow = 16;

std::vector<std::string> HostParmTopology(const StageRun& run) {
  if (!run.fabric) return {};
  const FabricTruth t = fabric_truth(run.fabric->desc(), run.sbsp_socket);
  return check_hostparm_topology(run.fabric->desc(), t, run.block());
}

std::vector<std::string> CoherenceLists(const StageRun& run) {
  if (!run.fabric) return {};
  const FabricTruth t = fabric_truth(run.fabric->desc(), run.sbsp_socket);
  return check_coherence_lists(*run.machine, t, run.fabric->desc().legacy_ioh,
                               CpuModelOf(run.machine->platform(), run.sbsp_socket));
}

std::vector<std::string> ErrorSnapshot(const StageRun& run) {
  if (!run.fabric) return {};
  const FabricTruth t = fabric_truth(run.fabric->desc(), run.sbsp_socket);
  SnapshotOptions options;
  const Chipset* chipset = run.machine->find_device<Chipset>();
  options.link_status_written_back =
      chipset && chipset->platform_register(kLinkCheckRegister) < kLinkCheckWriteBackBelow;
  options.after_memory_stage = true;
  options.cpu_model = CpuModelOf(run.machine->platform(), run.sbsp_socket);
  return check_error_snapshot(*run.machine, t, run.block(), options);
}

RegisterCheck hostparm_topology("HostParm topology", HostParmTopology);
RegisterCheck coherence_lists("coherence lists", CoherenceLists);
RegisterCheck error_snapshot("error snapshot", ErrorSnapshot);

}  // namespace
}  // namespace stage_test
