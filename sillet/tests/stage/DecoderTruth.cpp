// The address decoder truth checks after every boot that ends well: every
// CPU's IOL decoder, every IOH's own ranges, lists and peer decoder, and
// the ranges the kept block reports, judged against each other and the
// description (checks/DecoderChecks.h).
#include "StageBoot.h"

#include <cstdio>
#include <utility>

#include "checks/DecoderChecks.h"

namespace stage_test {
namespace {

// The block options behind the decoders: bytes 0x015 and 0x016 (leave the
// peers' MMIO-low / MMIO-high out of the peer decoder) and 0x018 (IOH
// sockets that get resources although absent). Neither the defaults nor
// the board overrides set them and no description key reaches them, so on
// every board they are 0: peers get both ranges, and an absent IOH gets no
// share. The block must hold those values too.
constexpr u8 kSkipIohRangeDefault = 0, kReservedIohSocketsDefault = 0;

std::vector<std::string> AddressDecoders(const StageRun& run) {
  if (!run.fabric) return {};
  const FabricTruth t = fabric_truth(run.fabric->desc(), run.sbsp_socket);
  const HostParmBytes block = run.block();
  DecoderExpect expect;
  expect.legacy_ioh = run.fabric->desc().legacy_ioh;
  expect.peer_mmio_low = kSkipIohRangeDefault == 0;
  expect.peer_mmio_high = kSkipIohRangeDefault == 0;
  expect.gaps_allowed = (kReservedIohSocketsDefault & ~t.iohs & 0xF) != 0;
  const ReportedRanges reported = reported_ranges(block.data());
  std::vector<std::string> out;
  const std::pair<u32, u8> options[] = {{HostParmBytes::kSkipIohRange1, kSkipIohRangeDefault},
                                        {HostParmBytes::kSkipIohRange2, kSkipIohRangeDefault},
                                        {HostParmBytes::kReservedIohSockets, kReservedIohSocketsDefault}};
  for (const auto& [offset, want] : options) {
    if (block.byte(offset) == want) continue;
    char line[64];
    std::snprintf(line, sizeof line, "block byte 0x%03X = %u, expected %u", offset, block.byte(offset), want);
    out.push_back(line);
  }
  for (const std::string& p : check_decoders(*run.fabric, t, expect, &reported)) out.push_back("decoders: " + p);
  return out;
}

RegisterCheck decoders("address decoders", AddressDecoders);

}  // namespace
}  // namespace stage_test
