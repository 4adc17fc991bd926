// The address decoder truth checks after every boot that ends well: every
// CPU's IOL decoder, every IOH's own ranges, lists and peer decoder, and
// the ranges the kept block reports, judged against each other and the
// description (checks/DecoderChecks.h).
#include "StageBoot.h"

#include "checks/DecoderChecks.h"

namespace stage_test {
namespace {

std::vector<std::string> AddressDecoders(const StageRun& run) {
  if (!run.fabric) return {};
  const FabricTruth t = fabric_truth(run.fabric->desc(), run.sbsp_socket);
  const sillet::HostParm& block = run.block();
  DecoderExpect expect;
  expect.legacy_ioh = run.fabric->desc().legacy_ioh;
  expect.peer_mmio_low = !block.SkipIohRange1;
  expect.peer_mmio_high = !block.SkipIohRange2;
  expect.gaps_allowed = (block.ReservedIohSockets & ~t.iohs & 0xF) != 0;
  const ReportedRanges reported = reported_ranges(reinterpret_cast<const u8*>(&block));
  std::vector<std::string> out;
  for (const std::string& p : check_decoders(*run.fabric, t, expect, &reported)) out.push_back("decoders: " + p);
  return out;
}

RegisterCheck decoders("address decoders", AddressDecoders);

}  // namespace
}  // namespace stage_test
