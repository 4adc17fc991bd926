// What a row that takes DDR channels or branches away expects of every
// branch after the boot, read from the discovery list by its offsets and
// from the failure register: the statuses, the failure bits, the DIMM rows
// reported failed and that no other row failed.
#pragma once

#include <string>
#include <vector>

#include "StageBoot.h"

namespace stage_test {

// The DIMM rows of a DDR channel that must be reported failed, with their
// failure type (and, for rows that look for it, whether the branch logs
// warning 7 for the channel).
struct ChannelLoss {
  int socket, branch, ddr;
  int failureType;
  bool warning7 = false;  // the auto-refresh warning (b = DDR channel * 4 + 3)
};

// statuses: every branch's status, socket by socket ("0 4013 4017 0 ..."
// for S0B0 S0B1 S1B0 ...), in hex; a failing branch has its failure bit
// set (socket uncore 0x8C4 bit 16 + branch), the others not. Every DIMM
// row of a working branch outside `lost` must be in use.
std::vector<std::string> CheckBranchOutcome(const StageRun& run, const char* statuses,
                                            const std::vector<ChannelLoss>& lost);

std::string Hex(u32 v);

}  // namespace stage_test
