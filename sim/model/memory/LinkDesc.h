// The SMI links in the platform description: the health of each lane of
// each SMI channel (hidden truth the firmware can only observe through
// training and the failover bits) and the link faults. Schema and
// conventions: sim/README.md, "Memory: SMI links".
#pragma once

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "../Types.h"

namespace sim {

constexpr int kSmiNorthboundLanes = 14;  // data lanes 0-13 towards the processor
constexpr int kSmiSouthboundLanes = 11;  // data lanes 0-10 towards the buffer
constexpr int kSmiClockLanes = 2;        // the clock lane and its spare

// One SMI channel (processor to one memory buffer).
struct SmiChannelTruth {
  u16 dead_nb = 0;     // bit n: northbound data lane n is dead
  u16 dead_sb = 0;     // bit n: southbound data lane n is dead
  int dead_clock = 0;  // 0, 1 (the spare clock lane takes over) or 2
  // A marginal channel: its dead lanes work again once the platform went
  // through this many power cycles (0: they stay dead).
  int heal_after_power_cycles = 0;
  // In-band read data from this channel gets one bit flipped in about one
  // read of `corrupt_one_in` (0: never), drawn from `corrupt_seed`.
  u32 corrupt_one_in = 0;
  u64 corrupt_seed = 1;
};

// One branch: its two SMI channels and the faults of the branch's link.
struct SmiBranchLinkDesc {
  std::array<SmiChannelTruth, 2> channel{};
  bool retrain_never_completes = false;  // after a fast reset the state stays 0
  int inband_transient = 0;              // that many in-band transactions fail (whole run)
  bool cmd2data_not_applied = false;     // a fast reset leaves 0x100010E9 as it was
};

struct SmiLinksDesc {
  std::array<SmiBranchLinkDesc, 8> branches{};  // index socket * 2 + branch
  u8 doorbell_stuck = 0;                        // sockets (bit s) whose link request never completes

  const SmiBranchLinkDesc& at(int socket, int branch) const { return branches.at(socket * 2 + branch); }
  SmiBranchLinkDesc& at(int socket, int branch) { return branches.at(socket * 2 + branch); }
};

// Reads memory.links; `where` names the entry in errors ("memory.links").
// Errors throw PlatformError naming the file and the entry.
SmiLinksDesc parse_links(const nlohmann::json& j, const std::string& source, const std::string& where);

}  // namespace sim
