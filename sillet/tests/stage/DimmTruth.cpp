// The DIMM discovery truth checks after every boot that ends well and
// reached memory: the rows and warnings every branch records against the
// description's DIMMs, the DDR clock against their tCKmin, the SPD EEPROMs
// unchanged and the SMBus traffic (checks/DimmChecks.h).
#include "StageBoot.h"

#include "checks/DimmChecks.h"

namespace stage_test {
namespace {

std::vector<std::string> DimmTruth(const StageRun& run) {
  const MemorySystem* memory = run.machine->find_device<MemorySystem>();
  if (!memory || !run.record.mode1_returned || run.sbsp_socket < 0) return {};
  DiscoveryOptions options;
  // CPU type 1 for a model 14 processor, 2 for model 15 (the signature).
  options.cpu_type = CpuModelOf(run.machine->platform(), run.sbsp_socket) == 14 ? 1 : 2;
  const DiscoveryListBytes list = DiscoveryListBytes::read(*run.machine);
  std::vector<std::string> out;
  auto add = [&](const char* what, const std::vector<std::string>& v) {
    for (const std::string& p : v) out.push_back(std::string(what) + ": " + p);
  };
  for (const ProcessorDesc& p : run.machine->platform().sockets) {
    add("DIMMs", check_dimm_discovery(memory->desc(), list, p.socket, options));
    add("DDR clock", check_dimm_clock(memory->desc(), list, p.socket, options));
  }
  // The chosen CAS latency and common timings, where the run kept the
  // firmware's trace lines (the fibers).
  if (!run.machine->trace_lines().empty())
    add("timings", check_common_timings(memory->desc(), list, common_timings_from_trace(*run.machine)));
  add("SPD", check_spd_unchanged(*memory, options));
  add("SMBus", check_smbus_log(*memory, options));
  return out;
}

const RegisterCheck reg("DIMM discovery", DimmTruth);

}  // namespace
}  // namespace stage_test
