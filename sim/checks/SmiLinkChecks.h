// T5: the SMI links after a boot, against the lane truth of the
// description: the failover bits and the lane failover warnings (code 11)
// of every branch equal the dead lanes exactly; a link with more dead lanes
// than it can spare ends with its branch failed (0x4001) after at most
// three power-good cycles; the retrain counter (extended CMOS 0x76) is 0
// after a boot that reached the output copy. The discovery list is read by
// its offsets (DiscoveryList.h). Conventions: sim/README.md, "Links and
// channels view and checks".
#pragma once

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "DiscoveryList.h"
#include "model/memory/LinkDesc.h"

namespace sim {

class Machine;

// What the lanes of one branch's link allow at the end of a run.
struct LinkExpect {
  bool has_link = false;   // the branch has buffers (a DIMM on either SMI channel)
  bool can_train = false;  // at most one dead lane each way and one clock lane, on both channels
  bool healed = false;     // its dead lanes work again after the power cycles the run made
  u32 failover[2] = {};    // R(2,0x7C), R(2,0x80) a trained link shows
  // Warning 11 locations (a = SMI channel, b = lane group: 1 northbound, 0
  // southbound, 2 clock; c = lane, 0xF for a clock lane in the 4-bit field).
  std::set<std::tuple<int, int, int>> warnings;
  std::string why;         // why it cannot train
};
// power_cycles: power-good cycles the run went through (lanes that heal).
LinkExpect expected_link(const SmiBranchLinkDesc& link, bool has_link, int power_cycles);

// The failover bits of one SMI channel for its dead lanes (bit n
// northbound lane n, bit 15 + n southbound lane n, bit 26 the clock spare).
u32 failover_bits(const SmiChannelTruth& channel);
std::string failover_text(u32 bits);  // "NB 5, SB 10, clock" or "none"

// Power-good cycles of the run: resets written with 0x0E.
int power_good_cycles(const Machine& m);

// The lane failover warnings of a branch record, as (a, b, c) from the
// location word (bits 3:0 c, 5:4 b, 7:6 a).
std::set<std::tuple<int, int, int>> failover_warnings(const DiscoveryListBytes& list, int socket, int branch);

// T5. `mode1_returned`: the boot reached the output copy (the counter check
// applies). A run in which no link training ran says so in
// `not_applicable`.
std::vector<std::string> check_smi_links(const Machine& m, const DiscoveryListBytes* list, bool mode1_returned,
                                         std::string* not_applicable = nullptr);

}  // namespace sim
