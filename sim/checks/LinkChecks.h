// Truth checks of the link steps: the speed the links run at, the electrical
// programming behind it, the links switched off, and the warnings the host
// finds for missing and degraded links. Truth comes from the description
// and the link training model; each check returns what is wrong (empty:
// passed).
#pragma once

#include <string>
#include <vector>

#include "FabricChecks.h"
#include "HostParmBlock.h"
#include "model/Machine.h"
#include "model/fabric/LinkTraining.h"

namespace sim {

// The speed code the links must run at: the requested code (HostParm byte
// 0x037 as the board set it; 4 or more: the fastest) within the lowest
// maximum of the present CPUs.
int expected_link_speed(const LinkSpeedDesc& speed, const FabricTruth& t, int requested);

// Speed in effect = expected; IOH 0x9C (the model's speed) = byte 0x037 =
// the code of every present CPU's ratio in effect; every link end that is
// up was programmed (electrical set-up) for that code.
std::vector<std::string> check_link_speed(const LinkTraining& training, const FabricTruth& t, int requested,
                                          const HostParmBytes& block);

// Links that are not up at an end of a present socket are switched off
// there (P-box f0 0x6C bit 5, IOH link unit 0x82C bit 5 clear); no hold bit
// is left set (0x6C / 0x82C bit 27, B-box 0 0x94 bit 0).
std::vector<std::string> check_link_registers(const Machine& m, Fabric& f, const LinkTraining& training,
                                              const FabricTruth& t);

// Warning words with codes 2, 3 and 4: warning 3 for every end of a present
// socket whose link is not up (CPU link bit, IOH link bit), warning 4 for
// degraded lanes at an up end and for an IOH link whose training words
// still differ after three retrains, warning 2 exactly when the request
// exceeded what the CPUs support. With more than fifteen warnings the log
// is full and the overflow byte is 0xFF.
std::vector<std::string> check_link_warnings(const LinkTraining& training, const FabricTruth& t, int requested,
                                             const HostParmBytes& block);

}  // namespace sim
