/*
 * Turns the "memory" part of a platform description (JSON) into a MemoryDesc. Slot keys such as
 * "socket0.branch1" or "row2" are parsed into Where patterns. The entries are then sorted so the
 * least specific apply first and more specific ones override them. Each slot's result is gathered
 * into a SlotPlan before its DIMM is built. DIMM types load through MemoryReader, which caches
 * each type's SPD bytes by name. The buffer, link, stuck-bit and thermal sections go to their own
 * parsers.
 */
#include "MemoryParse.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "../DescReader.h"
#include "../Platform.h"
#include "BufferParse.h"
#include "DataFaults.h"
#include "ThermalSensorParse.h"

#ifndef SIM_PLATFORM_DIR
// Fallback directory for DIMM type files, searched after the description's own "dimms" directory.
#define SIM_PLATFORM_DIR "sim/platforms"
#endif

namespace sim {

namespace {

using json = nlohmann::json;

// Which slots a key names: a coordinate is fixed (0 or 1) or -1 (every).
struct Where {
  // -1 means the key left that coordinate open, so it names every value of it.
  int socket = -1, branch = -1, smi = -1, ddr = -1, slot = -1;
  // Number of fixed coordinates, 0 for the top-level "dimm" entry and 5 for a slot named in full;
  // entries are ordered by this value.
  int detail() const {
    return (socket >= 0) + (branch >= 0) + (smi >= 0) + (ddr >= 0) + (slot >= 0);
  }
  bool matches(const SlotId& s) const {
    return (socket < 0 || socket == s.socket) && (branch < 0 || branch == s.branch) && (smi < 0 || smi == s.smi) &&
           (ddr < 0 || ddr == s.ddr) && (slot < 0 || slot == s.slot);
  }
  // True when some slot satisfies both patterns. For example, socket0 and branch1 overlap at
  // socket0.branch1, while socket0 and socket1 do not.
  bool overlaps(const Where& o) const {
    auto meet = [](int a, int b) { return a < 0 || b < 0 || a == b; };
    return meet(socket, o.socket) && meet(branch, o.branch) && meet(smi, o.smi) && meet(ddr, o.ddr) &&
           meet(slot, o.slot);
  }
};

class MemoryReader : public DescReader {
 public:
  using DescReader::DescReader;

  // The bytes of a DIMM type, by name.
  const SpdBytes& type(const std::string& name, const std::string& where, std::string& file) {
    namespace fs = std::filesystem;
    // A type already loaded is served from the cache together with its file path, so every slot
    // using it gets the same bytes.
    if (auto it = types_.find(name); it != types_.end()) {
      file = it->second.first;
      return it->second.second;
    }
    const fs::path dir = fs::path(source()).parent_path();
    std::vector<fs::path> tries;
    // A name with a slash or an ".spd" ending is a path relative to the description. A bare name
    // is looked up as dimms/NAME.spd next to the description, then under SIM_PLATFORM_DIR.
    if (name.find('/') != std::string::npos || (name.size() > 4 && name.substr(name.size() - 4) == ".spd")) {
      tries.push_back(dir / name);
    } else {
      if (!dir.empty()) tries.push_back(dir / "dimms" / (name + ".spd"));
      tries.push_back(fs::path(SIM_PLATFORM_DIR) / "dimms" / (name + ".spd"));
    }
    for (const fs::path& p : tries) {
      std::error_code ec;
      if (!fs::is_regular_file(p, ec)) continue;
      try {
        auto& slot = types_[name];
        slot.first = p.string();
        slot.second = load_spd_file(p.string());
        file = slot.first;
        return slot.second;
      } catch (const PlatformError& e) {
        // A file that exists but fails to load is dropped from the cache, so no half-filled entry
        // remains before the failure is reported.
        types_.erase(name);
        fail(where, std::string("DIMM type \"") + name + "\": " + e.what());
      }
    }
    // The error lists every path tried, joined by commas.
    std::string looked;
    for (const fs::path& p : tries) looked += (looked.empty() ? "" : ", ") + p.string();
    fail(where, "unknown DIMM type \"" + name + "\" (no " + looked + ")");
  }


 private:
  std::map<std::string, std::pair<std::string, SpdBytes>> types_;
};

// Splits the key at dots. Each part must be a coordinate name followed only by digits, and each
// coordinate may be given once and must be in range.
Where parse_where(const MemoryReader& r, const std::string& key, const std::string& where) {
  Where w;
  size_t start = 0;
  bool row = false;
  while (start <= key.size()) {
    size_t dot = key.find('.', start);
    if (dot == std::string::npos) dot = key.size();
    const std::string part = key.substr(start, dot - start);
    start = dot + 1;
    size_t digits = part.find_first_of("0123456789");
    if (digits == std::string::npos || digits == 0 || part.find_first_not_of("0123456789", digits) != std::string::npos)
      r.fail(where, "\"" + part + "\" is not one of socketN, branchN, smiN, ddrN, slotN, rowN");
    const std::string name = part.substr(0, digits);
    // Only the first three digits are converted. The earlier check has already rejected any
    // non-digit after the first digit.
    const int n = std::stoi(part.substr(digits, 3));
    struct Coord {
      const char* name;
      int* field;
      int max;
    };
    Coord coords[] = {{"socket", &w.socket, 3}, {"branch", &w.branch, 1}, {"smi", &w.smi, 1},
                      {"ddr", &w.ddr, 1},       {"slot", &w.slot, 1}};
    // A ddr or slot part after a row part is rejected. Row already fixed both coordinates.
    if (row && (name == "ddr" || name == "slot"))
      r.fail(where, "\"row\" names a DDR channel and a slot: give it alone");
    bool known = false;
    for (Coord& c : coords) {
      if (name != c.name) continue;
      known = true;
      if (*c.field >= 0) r.fail(where, std::string("\"") + c.name + "\" given twice");
      if (n > c.max) r.fail(where, "\"" + part + "\": " + c.name + " is 0 to " + std::to_string(c.max));
      *c.field = n;
    }
    if (name == "row") {
      known = true;
      if (row || w.ddr >= 0 || w.slot >= 0) r.fail(where, "\"row\" names a DDR channel and a slot: give it alone");
      if (n > 3) r.fail(where, "\"" + part + "\": row is 0 to 3 (DDR channel + 2 x slot)");
      row = true;
      // Row is the inverse of SlotId::row(), which is ddr + 2 x slot. For example, row 2 gives ddr
      // 0 and slot 1, and row 3 gives ddr 1 and slot 1.
      w.ddr = n & 1;
      w.slot = n >> 1;
    }
    if (!known) r.fail(where, "\"" + part + "\" is not one of socketN, branchN, smiN, ddrN, slotN, rowN");
    // The last part ends at the key's end. An empty part, as from "socket0." or "..", fails the
    // digit check above.
    if (dot == key.size()) break;
  }
  return w;
}

// What the description says about a slot, gathered in order of detail.
struct SlotPlan {
  // An empty type means no DIMM in the slot, whether it was never named or named "empty".
  std::string type;  // empty: no DIMM
  std::map<int, u8> spd, corrupt;
  std::optional<bool> thermal;
  SpdFaults faults;
};

struct Entry {
  std::string key;
  std::string where;
  Where w;
  // Points into the caller's JSON, which must outlive the entries.
  const json* value;
};

void apply_faults(const MemoryReader& r, const json& j, const std::string& where, SpdFaults& f) {
  r.only_keys(j, where, {"silent", "nack", "stuck_busy_after_write", "write_protect", "reads_from", "dead_after_map"});
  if (j.contains("dead_after_map")) f.dead_after_map = r.boolean(j["dead_after_map"], where + ".dead_after_map");
  if (j.contains("silent")) f.silent = r.boolean(j["silent"], where + ".silent");
  if (j.contains("nack")) {
    const json& n = j["nack"];
    const std::string wn = where + ".nack";
    r.only_keys(n, wn, {"byte", "times"});
    if (!n.contains("byte")) r.fail(wn, "missing \"byte\"");
    // When "nack" is present, "byte" is required and must be 0-255. "times" defaults to one NACK,
    // "always" is stored as -1, and an explicit 0 is rejected.
    f.nack_byte = static_cast<int>(r.number(n["byte"], wn + ".byte", 255));
    f.nack_times = 1;
    if (n.contains("times")) {
      if (n["times"] == "always")
        f.nack_times = -1;
      else
        f.nack_times = static_cast<int>(r.number(n["times"], wn + ".times", 1000));
      if (f.nack_times == 0) r.fail(wn + ".times", "expected 1 or more, or \"always\"");
    }
  }
  if (j.contains("stuck_busy_after_write"))
    f.stuck_busy_after_write = r.boolean(j["stuck_busy_after_write"], where + ".stuck_busy_after_write");
  if (j.contains("write_protect")) {
    const json& p = j["write_protect"];
    if (p == "writable")
      f.write_protect = WriteProtect::Writable;
    else if (p == "protected")
      f.write_protect = WriteProtect::Protected;
    else if (p == "ignores_pswp")
      f.write_protect = WriteProtect::IgnoresPswp;
    else
      r.fail(where + ".write_protect", "expected \"writable\", \"protected\" or \"ignores_pswp\"");
  }
  if (j.contains("reads_from")) {
    SlotId other;
    if (!j["reads_from"].is_string() || !parse_slot_name(j["reads_from"].get<std::string>(), other))
      r.fail(where + ".reads_from", "expected a slot named in full, such as \"socket0.branch1.smi0.ddr0.slot0\"");
    // The named slot is only checked for syntax here. Whether it has a DIMM, and that it is not
    // the slot itself, are checked after every slot is built.
    f.reads_from = other;
  }
}

// Keys are offsets 0-255 given as strings, values are bytes. An offset repeated across entries
// keeps the last value written, so more specific entries win.
void read_bytes(const MemoryReader& r, const json& j, const std::string& where, std::map<int, u8>& out) {
  if (!j.is_object()) r.fail(where, "expected an object of byte offset: value");
  for (auto it = j.begin(); it != j.end(); ++it) {
    const int offset = static_cast<int>(r.number(json(it.key()), where + "." + it.key(), 255));
    out[offset] = static_cast<u8>(r.number(*it, where + "." + it.key(), 0xFF));
  }
}

}  // namespace

std::string SlotId::name() const {
  return "socket" + std::to_string(socket) + ".branch" + std::to_string(branch) + ".smi" + std::to_string(smi) +
         ".ddr" + std::to_string(ddr) + ".slot" + std::to_string(slot);
}

int MemoryDesc::populated() const {
  int n = 0;
  for (const DimmDesc& d : slots) n += d.present;
  return n;
}

// The trailing %c makes any text after the last number yield six conversions and fail. Comparing
// against name() then rejects forms %d accepts but name() never produces, such as "socket00" or
// "socket+1".
bool parse_slot_name(const std::string& text, SlotId& out) {
  int v[5];
  char tail;
  if (std::sscanf(text.c_str(), "socket%d.branch%d.smi%d.ddr%d.slot%d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &tail) != 5)
    return false;
  if (v[0] < 0 || v[0] > 3) return false;
  for (int i = 1; i < 5; ++i)
    if (v[i] < 0 || v[i] > 1) return false;
  out = {v[0], v[1], v[2], v[3], v[4]};
  return out.name() == text;
}

MemoryDesc parse_memory(const json& j, const std::string& source) {
  MemoryReader r(source);
  const std::string top = "memory";
  r.only_keys(j, top, {"dimm", "slots", "spd_bus", "faults", "links", "tolm_gb", "buffers", "thermal"});
  MemoryDesc m;

  std::vector<Entry> entries;
  // The top-level "dimm" has an empty key and an all-open Where, so it applies to all 64 slots
  // with the least detail.
  if (j.contains("dimm")) entries.push_back({"", top + ".dimm", Where{}, &j["dimm"]});
  if (j.contains("slots")) {
    const json& s = j["slots"];
    if (!s.is_object()) r.fail(top + ".slots", "expected an object of slot: DIMM");
    for (auto it = s.begin(); it != s.end(); ++it) {
      const std::string where = top + ".slots." + it.key();
      entries.push_back({it.key(), where, parse_where(r, it.key(), where), &*it});
    }
  }
  // Less detail first; two keys of the same detail must not name a slot twice.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.w.detail() < b.w.detail(); });
  // Within one level of detail no two keys may share a slot. For example, "socket0" and "branch1"
  // both name socket0.branch1 and fail. A more detailed key may still refine a less detailed one.
  for (size_t a = 0; a < entries.size(); ++a)
    for (size_t b = a + 1; b < entries.size(); ++b)
      if (entries[a].w.detail() == entries[b].w.detail() && entries[a].w.overlaps(entries[b].w))
        r.fail(entries[b].where, "names slots that \"" + entries[a].key +
                                     "\" names too; name them with more detail (socket, branch, smi, ddr, slot)");

  std::array<SlotPlan, kMemSlotCount> plans{};
  for (const Entry& e : entries) {
    const json& v = *e.value;
    std::optional<std::string> type;
    if (v.is_string()) {
      type = v.get<std::string>();
    } else if (v.is_object() && !e.key.empty()) {
      r.only_keys(v, e.where, {"dimm", "spd", "corrupt", "thermal_sensor", "faults"});
      if (v.contains("dimm")) {
        if (!v["dimm"].is_string()) r.fail(e.where + ".dimm", "expected a DIMM type name or \"empty\"");
        type = v["dimm"].get<std::string>();
      }
    } else {
      r.fail(e.where, e.key.empty() ? "expected a DIMM type name or \"empty\""
                                    : "expected a DIMM type name, \"empty\", or an object");
    }
    if (type && *type != "empty") {
      std::string file;
      // The type is loaded now so an unknown name fails naming this entry, not the summary pass
      // below.
      r.type(*type, e.where, file);  // fails here, naming the entry, when unknown
    }
    bool applied = false;
    for (int i = 0; i < kMemSlotCount; ++i) {
      const SlotId id = SlotId::from_index(i);
      if (!e.w.matches(id)) continue;
      SlotPlan& p = plans[i];
      // Naming a type, "empty" included, replaces the slot's whole plan. This discards overrides
      // and faults from less detailed entries. An object without "dimm" keeps the installed type
      // and adds to its plan.
      if (type) p = SlotPlan{*type == "empty" ? "" : *type, {}, {}, {}, {}};
      if (!v.is_object()) continue;
      if (p.type.empty()) continue;  // changes apply to installed DIMMs only
      applied = true;
      if (v.contains("spd")) read_bytes(r, v["spd"], e.where + ".spd", p.spd);
      if (v.contains("corrupt")) read_bytes(r, v["corrupt"], e.where + ".corrupt", p.corrupt);
      if (v.contains("thermal_sensor")) p.thermal = r.boolean(v["thermal_sensor"], e.where + ".thermal_sensor");
      if (v.contains("faults")) apply_faults(r, v["faults"], e.where + ".faults", p.faults);
    }
    // Changes that landed on no installed DIMM are an error rather than being ignored silently.
    if (v.is_object() && !applied && (v.contains("spd") || v.contains("corrupt") || v.contains("faults") ||
                                      v.contains("thermal_sensor")))
      r.fail(e.where, "no DIMM is installed in the slots it names");
  }

  for (int i = 0; i < kMemSlotCount; ++i) {
    const SlotPlan& p = plans[i];
    if (p.type.empty()) continue;
    DimmDesc& d = m.slots[i];
    d.present = true;
    d.type = p.type;
    // Served from the type cache filled during the entry pass, with the file path written into
    // type_file.
    d.type_spd = r.type(p.type, top, d.type_file);
    d.spd = d.type_spd;
    for (auto [offset, value] : p.spd) {
      d.spd[offset] = value;
      d.overridden[offset] = true;
    }
    // The CRC follows the overrides unless the description set it itself.
    if (!p.spd.empty() && !d.overridden[126] && !d.overridden[127]) spd_store_crc(d.spd);
    for (auto [offset, value] : p.corrupt) {
      d.spd[offset] = value;
      d.corrupted[offset] = true;
    }
    d.thermal_sensor_override = p.thermal;
    d.faults = p.faults;
  }
  for (int i = 0; i < kMemSlotCount; ++i) {
    const DimmDesc& d = m.slots[i];
    // Runs after every slot is built, so a slot may read from a slot named later in the
    // description.
    if (d.faults.reads_from && !m.at(*d.faults.reads_from).present)
      r.fail(top + ".slots", SlotId::from_index(i).name() + " reads from " + d.faults.reads_from->name() +
                                 ", which has no DIMM");
    if (d.faults.reads_from && *d.faults.reads_from == SlotId::from_index(i))
      r.fail(top + ".slots", SlotId::from_index(i).name() + " reads from itself");
  }

  if (j.contains("spd_bus")) {
    if (j["spd_bus"] == "firmware")
      m.bmc_owns_spd_bus = false;
    else if (j["spd_bus"] == "bmc")
      m.bmc_owns_spd_bus = true;
    else
      r.fail(top + ".spd_bus", "expected \"firmware\" or \"bmc\" (who owns the SPD bus at power-on)");
  }
  if (j.contains("faults")) {
    const json& f = j["faults"];
    r.only_keys(f, top + ".faults", {"smbus_in_use_stuck", "smbus_engine_stuck", "smbus_vendor", "lpc_vendor", "stuck_bits"});
    if (f.contains("stuck_bits")) m.stuck_bits = parse_stuck_bits(r, f["stuck_bits"], top + ".faults.stuck_bits");
    if (f.contains("smbus_engine_stuck")) {
      const json& e = f["smbus_engine_stuck"];
      const std::string where = top + ".faults.smbus_engine_stuck";
      if (e.is_boolean()) {
        // true marks all four sockets (bits 0-3). A list sets one bit per socket number 0-3; for
        // example, [0, 2] gives 0x5.
        m.smbus_engine_stuck = e.get<bool>() ? 0xF : 0;
      } else if (e.is_array()) {
        for (size_t i = 0; i < e.size(); ++i)
          m.smbus_engine_stuck |= static_cast<u8>(1u << r.number(e[i], where + "[" + std::to_string(i) + "]", 3));
      } else {
        r.fail(where, "expected true, false or a list of sockets");
      }
    }
    if (f.contains("smbus_in_use_stuck"))
      m.smbus_in_use_stuck = r.boolean(f["smbus_in_use_stuck"], top + ".faults.smbus_in_use_stuck");
    if (f.contains("smbus_vendor"))
      m.smbus_vendor = static_cast<u16>(r.number(f["smbus_vendor"], top + ".faults.smbus_vendor", 0xFFFF));
    if (f.contains("lpc_vendor"))
      m.lpc_vendor = static_cast<u16>(r.number(f["lpc_vendor"], top + ".faults.lpc_vendor", 0xFFFF));
  }
  if (j.contains("links")) m.links = parse_links(j["links"], source, top + ".links");
  if (j.contains("tolm_gb")) {
    // Capped at 3 by the reader. 0 is refused here because in MemoryDesc it means "not given".
    m.tolm_gb = static_cast<u8>(r.number(j["tolm_gb"], top + ".tolm_gb", 3));
    if (m.tolm_gb == 0) r.fail(top + ".tolm_gb", "expected 1, 2 or 3 (GB below the 4 GB hole)");
  }
  if (j.contains("buffers")) m.buffers = parse_buffers(j["buffers"], source, top + ".buffers");
  if (j.contains("thermal")) m.thermal = parse_thermal_truth(j["thermal"], source, top + ".thermal");
  return m;
}

}  // namespace sim
