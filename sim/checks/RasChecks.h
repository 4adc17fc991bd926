// T13: the RAS capability bits and the setup checksum the boot leaves in
// extended CMOS, judged from the description: the DIMMs discovery must
// accept (DimmChecks' expected_branch), the processors the board reports
// present and the setup requests of the description's CMOS image. Never
// from the firmware's node map.
#pragma once

#include <string>
#include <vector>

#include "DimmChecks.h"
#include "model/Platform.h"

namespace sim {

class Cmos;

// What the installed memory supports, with the first rule each withdrawn
// mode fails (empty when capable).
struct RasTruth {
  unsigned present = 0;             // bit s = socket s present (board register 3 inverted)
  unsigned usable_gb[8] = {};       // per node (socket x 2 + branch): true GB of used rows
  bool mirror = false, spare = false, dddc = false;
  std::string mirror_reason, spare_reason, dddc_reason;
  int interleave_nodes = 0;         // nodes with memory
};
// working_nodes: bit n clear for a branch that a fault stopped after
// discovery (its memory is not installed); default every node.
RasTruth ras_truth(const Platform& platform, const DiscoveryOptions& options = {}, unsigned working_nodes = 0xFF);

// After a boot that passed the capability check: the checksum over
// 0x40-0x5D, 0x49 (request kept, bit 4 mirror, bit 2 spare, nothing else),
// 0x54 bits 0-2 (DDDC, 0, any mode), 0x0E bit 6 (2, 4 or 8 nodes with
// memory), 0x7E bits 0-2 clear. Each entry says what is wrong.
std::vector<std::string> check_ras_cmos(const Platform& platform, const Cmos& cmos,
                                        const DiscoveryOptions& options = {}, unsigned working_nodes = 0xFF);

// For the runner: the RAS mode and interleave setup asked for, what this
// memory supports (with the first failing rule of each withdrawn mode),
// and what is in force.
std::vector<std::string> ras_summary_lines(const Platform& platform, const Cmos& cmos,
                                           const DiscoveryOptions& options = {});

}  // namespace sim
