// The SMI link and DDR channel truth checks after every boot that ends
// well: the failover bits, lane warnings and power-good retries against the
// lane truth (T5), the timings at the real DDR clock (T3), the rank state
// and stray DRAM commands (T7) and the refresh (T8). Each check says itself
// when a run gives it nothing to judge (no link training, no DRAM command,
// no refresh schedule), and then adds nothing.
#include "StageBoot.h"

#include <memory>

#include "checks/ChannelChecks.h"
#include "checks/SmiLinkChecks.h"

namespace stage_test {
namespace {

std::vector<std::string> ChannelTruth(const StageRun& run) {
  const MemorySystem* memory = run.machine->find_device<MemorySystem>();
  if (!memory) return {};
  std::unique_ptr<DiscoveryListBytes> list;
  if (run.record.mode1_returned) list = std::make_unique<DiscoveryListBytes>(DiscoveryListBytes::read(*run.machine));
  std::vector<std::string> out;
  auto add = [&](const char* what, const std::vector<std::string>& v) {
    for (const std::string& p : v) out.push_back(std::string(what) + ": " + p);
  };
  add("SMI links", check_smi_links(*run.machine, list.get(), run.record.mode1_returned));
  if (list) {
    add("DDR timings", check_channel_timings(*run.machine, *list));
    add("rank state", check_rank_state(*run.machine, *list));
    add("refresh", check_refresh(*run.machine, *list));
  }
  return out;
}

const RegisterCheck reg("SMI links and DDR channels", ChannelTruth);

}  // namespace
}  // namespace stage_test
