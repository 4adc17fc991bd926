// The memory map truth checks after every boot that ends well with a
// programmed map: the address map the decoders give against the DIMM truth
// (checks/MapChecks.h) with a sample count that keeps the table fast, and
// the data check across sockets. Rows of the memory map section (names
// beginning "Map_") must have a map to check.
#include "StageBoot.h"

#include <cstring>

#include "checks/MapChecks.h"

namespace stage_test {
namespace {

constexpr u64 kRowSamples = 20000;

std::vector<std::string> MapTruthCheck(const StageRun& run) {
  DramDecoder* decoder = run.machine->find_device<DramDecoder>();
  const bool map_row = std::strncmp(run.row->name, "Map_", 4) == 0;
  DiscoveryOptions options;
  if (run.sbsp_socket >= 0)
    options.cpu_type = CpuModelOf(run.machine->platform(), run.sbsp_socket) == 14 ? 1 : 2;
  const MapScene scene = map_scene(*run.machine, run.record.mode1_returned, options);
  if (const std::string why = map_not_applicable(scene); !why.empty() || !decoder) {
    if (map_row) return {"the memory map checks do not apply: " + (why.empty() ? "no decoders" : why)};
    return {};
  }
  MapCheckOptions o;
  o.samples = kRowSamples;
  std::vector<MapCheckResult> results = check_memory_map(scene, o);
  results.push_back(check_map_data(*decoder, scene, o));
  return map_problems(results);
}

const RegisterCheck reg("memory map", MapTruthCheck);

}  // namespace
}  // namespace stage_test
