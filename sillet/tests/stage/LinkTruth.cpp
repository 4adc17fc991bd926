// Truth checks of the link steps after every boot that ends well: the
// speed in effect against the description, the electrical set-up of every
// up link for it, absent links switched off and no hold bit left, and the
// warnings for missing and degraded links.
#include "StageBoot.h"

#include "checks/LinkChecks.h"
#include "model/fabric/LinkTraining.h"

namespace stage_test {
namespace {

// What the board asks for (HostParm byte 0x037 after the board overrides):
// the fastest speed on boards 6, 7 and 8, code 0 on the others.
int RequestedSpeed(const Platform& p) {
  const int board = p.board_code & 0xF;
  return board == 6 || board == 7 || board == 8 ? 4 : 0;
}

std::vector<std::string> LinkTruth(const StageRun& run) {
  if (!run.fabric) return {};
  const LinkTraining* training = run.machine->find_device<LinkTraining>();
  if (!training) return {};
  const FabricTruth t = fabric_truth(run.fabric->desc(), run.sbsp_socket);
  const int requested = RequestedSpeed(run.machine->platform());
  std::vector<std::string> out;
  auto add = [&](const std::vector<std::string>& v) { out.insert(out.end(), v.begin(), v.end()); };
  add(check_link_speed(*training, t, requested, run.block()));
  // The model's registers are only read here.
  add(check_link_registers(*run.machine, const_cast<Fabric&>(*run.fabric), *training, t));
  add(check_link_warnings(*training, t, requested, run.block()));
  return out;
}

const RegisterCheck reg("links", LinkTruth);

}  // namespace
}  // namespace stage_test
