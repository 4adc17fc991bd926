/*
 * Parses the fabric's "speed" settings and each link's "training" faults into plain descriptors,
 * and answers per-socket and per-IOH lookups with defaults. A missing id falls back to a maximum
 * ratio of 24, a clock ratio of 16, and capable. Settings that can differ per id accept either one
 * value for all ids or an object keyed by id, and each problem fails with the path of the entry.
 */
#include "LinkTrainingDesc.h"

#include <algorithm>

#include "../DescReader.h"
#include "../Platform.h"

namespace sim {

int LinkSpeedDesc::max_ratio_of(int s) const {
  auto it = max_ratio.find(s);
  return it == max_ratio.end() ? 24 : it->second;
}
int LinkSpeedDesc::clock_ratio_of(int s) const {
  auto it = clock_ratio.find(s);
  return it == clock_ratio.end() ? 16 : it->second;
}
bool LinkSpeedDesc::capable_of(int s) const {
  auto it = capable.find(s);
  // A socket with no entry counts as capable; only an explicit false clears the capability.
  return it == capable.end() || it->second;
}
bool LinkSpeedDesc::ioh_capable_of(int i) const {
  auto it = ioh_capable.find(i);
  return it == ioh_capable.end() || it->second;
}

namespace {

using json = nlohmann::json;

struct Reader : DescReader {
  using DescReader::DescReader;

  // One value for every socket (IOH), or {"<id>": value, ...}.
  template <class T, class F>
  void per_id(const json& j, const std::string& where, int max_id, std::map<int, T>& out, F read) const {
    if (j.is_object()) {
      for (auto it = j.begin(); it != j.end(); ++it) {
        // Object keys are strings, and each is parsed as a number with the bound max_id. So {"2":
        // 20} sets only id 2, and ids that are not listed stay absent and take the defaults.
        const int id = static_cast<int>(number(json(it.key()), where + "." + it.key(), u64(max_id)));
        out[id] = read(it.value(), where + "." + it.key());
      }
    } else {
      const T v = read(j, where);
      // A single value fills every id from 0 to max_id, including ids the platform does not have.
      for (int id = 0; id <= max_id; ++id) out[id] = v;
    }
  }
};

}  // namespace

LinkSpeedDesc parse_link_speed(const json& j, const std::string& source, const std::string& where) {
  const Reader r(source);
  r.only_keys(j, where, {"power_on", "max_ratio", "clock_ratio", "capable", "ioh_capable", "retrain_us", "faults"});
  LinkSpeedDesc d;
  if (j.contains("power_on")) d.power_on_code = static_cast<int>(r.number(j["power_on"], where + ".power_on", 2));
  auto ratio = [&](const json& v, const std::string& w) { return static_cast<int>(r.number(v, w, 127)); };
  if (j.contains("max_ratio")) r.per_id(j["max_ratio"], where + ".max_ratio", 3, d.max_ratio, ratio);
  if (j.contains("clock_ratio")) r.per_id(j["clock_ratio"], where + ".clock_ratio", 3, d.clock_ratio, [&](const json& v, const std::string& w) {
    return static_cast<int>(r.number(v, w, 31));
  });
  auto flag = [&](const json& v, const std::string& w) { return r.boolean(v, w); };
  if (j.contains("capable")) r.per_id(j["capable"], where + ".capable", 3, d.capable, flag);
  if (j.contains("ioh_capable")) r.per_id(j["ioh_capable"], where + ".ioh_capable", 3, d.ioh_capable, flag);
  // Stored in nanoseconds: retrain_us 50 becomes 50000.
  if (j.contains("retrain_us")) d.retrain_ns = Nanos(r.number(j["retrain_us"], where + ".retrain_us", 100000)) * 1000;
  if (j.contains("faults")) {
    const json& f = j["faults"];
    r.only_keys(f, where + ".faults", {"strap_not_latched", "latch_every_reset"});
    if (f.contains("strap_not_latched")) d.strap_not_latched = r.boolean(f["strap_not_latched"], where + ".faults.strap_not_latched");
    if (f.contains("latch_every_reset")) d.latch_every_reset = r.boolean(f["latch_every_reset"], where + ".faults.latch_every_reset");
  }
  return d;
}

LinkTrainingFaults parse_link_training(const json& j, const std::string& source, const std::string& where) {
  const Reader r(source);
  r.only_keys(j, where, {"lanes", "mismatch_retrains", "flaky_retrains", "not_operational"});
  LinkTrainingFaults d;
  if (j.contains("lanes")) {
    const json& l = j["lanes"];
    if (l.is_array()) {
      // Same shape rule as the fabric's per-end values: exactly two entries, for ends a and b, or
      // one value for both.
      if (l.size() != 2) r.fail(where + ".lanes", "expected one value or [end a, end b]");
      for (int e = 0; e < 2; ++e) d.lanes[e] = u32(r.number(l[e], where + ".lanes[" + std::to_string(e) + "]", 0xFFFFF));
    } else {
      d.lanes[0] = d.lanes[1] = u32(r.number(l, where + ".lanes", 0xFFFFF));
    }
  }
  if (j.contains("mismatch_retrains")) {
    const json& m = j["mismatch_retrains"];
    // The string "never" becomes -1, which the IOH training-word hooks treat as a mismatch that no
    // retrain cures; any other value goes through number.
    if (m.is_string() && m.get<std::string>() == "never") d.mismatch_retrains = -1;
    else d.mismatch_retrains = static_cast<int>(r.number(m, where + ".mismatch_retrains", 1000));
  }
  if (j.contains("flaky_retrains"))
    d.flaky_retrains = static_cast<int>(r.number(j["flaky_retrains"], where + ".flaky_retrains", 1000));
  if (j.contains("not_operational")) d.not_operational = r.boolean(j["not_operational"], where + ".not_operational");
  return d;
}

}  // namespace sim
