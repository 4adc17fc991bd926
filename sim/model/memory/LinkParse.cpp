/*
 * Parses the memory.links description object into an SmiLinksDesc. "doorbell_stuck" is a bool or a
 * list of sockets. Every other key must be exactly "socketN.branchN" and holds that branch's
 * faults plus optional "smi0"/"smi1" channel objects. Keys that are left out keep the defaults of
 * the structs. Each error goes through DescReader::fail with the dotted path of the entry at
 * fault, for example "memory.links.socket1.branch0.smi1.dead_nb_lanes[2]".
 */
#include <cstdio>

#include "../DescReader.h"
#include "LinkDesc.h"

namespace sim {

namespace {

using json = nlohmann::json;

// Turns a list of lane numbers into a mask with bit n set for lane n. Lanes at or above `lanes`
// and lanes listed twice are rejected. Example: northbound [0, 13] gives 0x2001, while [14] fails
// because the range is 0 to 13.
u16 lane_list(const DescReader& r, const json& j, const std::string& where, int lanes, const char* direction) {
  if (!j.is_array()) r.fail(where, "expected a list of lane numbers");
  u16 mask = 0;
  for (size_t i = 0; i < j.size(); ++i) {
    const std::string wi = where + "[" + std::to_string(i) + "]";
    const u64 lane = r.number(j[i], wi, 0xFFFF);
    if (lane >= u64(lanes))
      r.fail(wi, std::string(direction) + " data lanes are 0 to " + std::to_string(lanes - 1));
    if (mask & (1u << lane)) r.fail(wi, "lane " + std::to_string(lane) + " listed twice");
    mask = static_cast<u16>(mask | 1u << lane);
  }
  return mask;
}

// Only these five keys are accepted. The lane lists replace the channel's masks as a whole.
void read_channel(const DescReader& r, const json& j, const std::string& where, SmiChannelTruth& c) {
  r.only_keys(j, where, {"dead_nb_lanes", "dead_sb_lanes", "dead_clock_lanes", "heal_after_power_cycles", "corrupt_inband_reads"});
  if (j.contains("dead_nb_lanes"))
    c.dead_nb = lane_list(r, j["dead_nb_lanes"], where + ".dead_nb_lanes", kSmiNorthboundLanes, "northbound");
  if (j.contains("dead_sb_lanes"))
    c.dead_sb = lane_list(r, j["dead_sb_lanes"], where + ".dead_sb_lanes", kSmiSouthboundLanes, "southbound");
  if (j.contains("dead_clock_lanes"))
    c.dead_clock = static_cast<int>(r.number(j["dead_clock_lanes"], where + ".dead_clock_lanes", kSmiClockLanes));
  if (j.contains("heal_after_power_cycles"))
    c.heal_after_power_cycles =
        static_cast<int>(r.number(j["heal_after_power_cycles"], where + ".heal_after_power_cycles", 100));
  if (j.contains("corrupt_inband_reads")) {
    const json& k = j["corrupt_inband_reads"];
    const std::string wk = where + ".corrupt_inband_reads";
    r.only_keys(k, wk, {"one_in", "seed"});
    // A corrupt_inband_reads block must give one_in, and 0 is rejected because the struct uses 0
    // for no corruption.
    if (!k.contains("one_in")) r.fail(wk, "missing \"one_in\" (1: every read)");
    c.corrupt_one_in = static_cast<u32>(r.number(k["one_in"], wk + ".one_in", 1000000));
    if (c.corrupt_one_in == 0) r.fail(wk + ".one_in", "expected 1 or more");
    // Without seed the struct's default of 1 stays.
    if (k.contains("seed")) c.corrupt_seed = r.number(k["seed"], wk + ".seed", ~0ull);
  }
}

}  // namespace

SmiLinksDesc parse_links(const json& j, const std::string& source, const std::string& where) {
  DescReader r(source);
  if (!j.is_object()) r.fail(where, "expected an object of \"socketN.branchN\": link");
  SmiLinksDesc d;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string key = it.key();
    const std::string wk = where + "." + key;
    if (key == "doorbell_stuck") {
      if (it->is_boolean()) {
        // true sets bits 0 to 3, so every socket's doorbell is stuck.
        d.doorbell_stuck = it->get<bool>() ? 0xF : 0;
      } else if (it->is_array()) {
        for (size_t i = 0; i < it->size(); ++i)
          d.doorbell_stuck |= static_cast<u8>(1u << r.number((*it)[i], wk + "[" + std::to_string(i) + "]", 3));
      } else {
        r.fail(wk, "expected true, false or a list of sockets");
      }
      continue;
    }
    int socket = -1, branch = -1;
    char tail = 0;
    // sscanf returns 3 when anything follows the branch number, so trailing text fails. Rebuilding
    // the key rejects other spellings that scan the same. Example: "socket01.branch1" scans as 1
    // and 1 but rebuilds as "socket1.branch1", so it fails.
    if (std::sscanf(key.c_str(), "socket%d.branch%d%c", &socket, &branch, &tail) != 2 || socket < 0 ||
        socket > 3 || branch < 0 || branch > 1 || key != "socket" + std::to_string(socket) + ".branch" + std::to_string(branch))
      r.fail(wk, "expected \"socketN.branchN\" (socket 0 to 3, branch 0 or 1) or \"doorbell_stuck\"");
    const json& v = *it;
    r.only_keys(v, wk, {"smi0", "smi1", "retrain_never_completes", "inband_transient", "cmd2data_not_applied"});
    // The branch entry is found by index socket * 2 + branch.
    SmiBranchLinkDesc& b = d.at(socket, branch);
    for (int ch = 0; ch < 2; ++ch) {
      const std::string name = "smi" + std::to_string(ch);
      if (v.contains(name)) read_channel(r, v[name], wk + "." + name, b.channel[ch]);
    }
    if (v.contains("retrain_never_completes"))
      b.retrain_never_completes = r.boolean(v["retrain_never_completes"], wk + ".retrain_never_completes");
    if (v.contains("inband_transient"))
      b.inband_transient = static_cast<int>(r.number(v["inband_transient"], wk + ".inband_transient", 1000000));
    if (v.contains("cmd2data_not_applied"))
      b.cmd2data_not_applied = r.boolean(v["cmd2data_not_applied"], wk + ".cmd2data_not_applied");
  }
  return d;
}

}  // namespace sim
