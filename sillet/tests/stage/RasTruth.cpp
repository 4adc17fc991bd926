// The RAS capability record after every boot that ends well and installed
// memory: the setup checksum and the capability bits in extended CMOS
// against the description's DIMMs and processors (checks/RasChecks.h).
// A branch that stopped after discovery (its status in the discovery list
// is not success) holds no memory.
#include "StageBoot.h"

#include "checks/RasChecks.h"
#include "model/devices/Cmos.h"

namespace stage_test {
namespace {

std::vector<std::string> RasTruth(const StageRun& run) {
  const Cmos* cmos = run.machine->find_device<Cmos>();
  if (!cmos || !run.record.mode1_returned || run.sbsp_socket < 0) return {};
  DiscoveryOptions options;
  options.cpu_type = CpuModelOf(run.machine->platform(), run.sbsp_socket) == 14 ? 1 : 2;
  // A socket without a hub record is judged by its DIMMs alone (the DIMM
  // check reports a missing record).
  const unsigned working = DiscoveryListBytes::read(*run.machine).working_nodes();
  std::vector<std::string> out;
  for (const std::string& p : check_ras_cmos(run.machine->platform(), *cmos, options, working))
    out.push_back("RAS CMOS: " + p);
  return out;
}

const RegisterCheck reg("RAS capability record", RasTruth);

}  // namespace
}  // namespace stage_test
