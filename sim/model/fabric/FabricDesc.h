// The QuickPath fabric of a platform description: which I/O hubs exist,
// which is the legacy one, and every link with its two ends. Processors are
// the sockets the description lists. A platform without a fabric keeps the
// plain configuration routing (bus 255 - s to socket s, other buses to
// whoever claimed them).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../Types.h"
#include "LinkTrainingDesc.h"

namespace sim {

// One end of a link: CPU socket s with link index 0-3 (router port 0, 1, 4,
// 5), or IOH position i with link 0-1.
struct LinkEnd {
  bool cpu = true;
  int id = 0;
  int link = 0;
  std::string text() const;  // "C0.1" / "H1.0"
  bool operator==(const LinkEnd&) const = default;
};

struct LinkDesc {
  LinkEnd end[2];
  bool up[2] = {true, true};   // state each end reports; traffic needs both
  u32 attributes[2] = {0, 0};  // peer attribute register (bits 3-0) read at each end
  // Faults: the peer register read at an end, instead of the true far end.
  std::optional<u32> peer_override[2];
  LinkTrainingFaults training;  // lanes, training words, retrains (LinkTraining.h)
  bool usable() const { return up[0] && up[1]; }
};

struct FabricDesc {
  std::vector<int> iohs;  // IOH positions present (0-3)
  int legacy_ioh = 0;
  std::vector<LinkDesc> links;
  // Router input port where a processor's configuration requests enter
  // (2: caching agent 0, 6: caching agent 1).
  int request_port = 2;
  // Faults: a request still in flight after this many router hops is lost.
  int max_hops = 8;
  LinkSpeedDesc speed;  // ratios, power-on speed, strap faults (LinkTraining.h)
  // Error registers of IOH i's device 20 function 2 (offset: value), held
  // from power-on, as if the errors had happened before the full pass.
  std::map<int, std::map<u16, u32>> ioh_errors;

  bool has_ioh(int i) const;
  // The link on an end, or nullptr.
  const LinkDesc* link_at(const LinkEnd& e) const;
  // The other end of link `l` seen from `e`.
  static const LinkEnd& far_end(const LinkDesc& l, const LinkEnd& e);
};

}  // namespace sim
