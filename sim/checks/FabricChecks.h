// Truth checks of the QuickPath fabric after the firmware explored it and
// programmed the routes. The truth is computed from the platform
// description (which sockets a breadth-first search from the SBSP reaches,
// shortest distances) and the routes are taken from the model's router
// registers; the firmware's own tables are only ever the thing checked.
// Every check returns the list of what is wrong (empty: passed).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/fabric/Fabric.h"

namespace sim {

struct FabricTruth {
  int sbsp = 0;
  u8 cpus = 0;  // present CPU sockets (bit s)
  u8 iohs = 0;  // present IOH positions (bit i)
  // Shortest distances in links over usable links; nodes 0-3 are CPUs and
  // 4-7 IOHs. IOHs forward nothing, so they only end a path. -1: none.
  std::array<std::array<int, 8>, 8> dist{};
  bool has_cpu(int s) const { return (cpus >> s) & 1; }
  bool has_ioh(int i) const { return (iohs >> i) & 1; }
};

// Breadth-first search from the SBSP over CPU-CPU links that are up on
// both ends; the IOHs present are those linked to a reached CPU.
FabricTruth fabric_truth(const FabricDesc& desc, int sbsp);

// Presence: the sockets and IOHs the firmware found.
std::vector<std::string> check_presence(const FabricTruth& t, u8 cpus_found, u8 iohs_found);

// Link words (bit 0 valid, 3-1 peer id, 5-4 peer type, 10-8 peer port,
// 12-11 / 14-13 attributes, 16 excluded) of the present sockets equal the
// far ends of the links that are up at that end; of every CPU pair joined
// by two usable links exactly one link is excluded, on both ends, and no
// other link is.
std::vector<std::string> check_link_words(const FabricDesc& desc, const FabricTruth& t,
                                          const u32 (&cpu_links)[4][4], const u32 (&ioh_links)[4][2]);

// Unicast from every present CPU (inputs 2, 3, 6 and 7) to every other
// present CPU's utility box and every present IOH, and from every present
// IOH to every present CPU's utility box and every other present IOH:
// delivered, on a shortest path, without loop or invalid entry.
std::vector<std::string> check_unicast(const Fabric& f, const FabricTruth& t);

// Broadcast of every present CPU (inputs 2, 3, 6 and 7) reaches every
// other present CPU exactly once, never itself nor an IOH, and ends. A
// socket without other sockets has nothing to check.
std::vector<std::string> check_broadcast(const Fabric& f, const FabricTruth& t);

// Traffic to the home agents (node ids 4s + 1 and 4s + 3) from every
// present CPU's input 2: what does not arrive. Informative: the route table
// index of 4s + 1 is that of IOH s.
std::vector<std::string> home_agent_report(const Fabric& f, const FabricTruth& t);

std::string join_lines(const std::vector<std::string>& lines);

}  // namespace sim
