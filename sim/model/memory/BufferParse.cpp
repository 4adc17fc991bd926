#include "BufferParse.h"

#include <algorithm>
#include <vector>

#include "../DescReader.h"

namespace sim {

namespace {

using json = nlohmann::json;

// Which buffers a key names: -1 = every value of that coordinate.
struct Select {
  int socket = -1, branch = -1, smi = -1;
  int detail() const { return (socket >= 0) + (branch >= 0) + (smi >= 0); }
  bool matches(int s, int b, int c) const {
    return (socket < 0 || socket == s) && (branch < 0 || branch == b) && (smi < 0 || smi == c);
  }
  bool overlaps(const Select& o) const {
    auto meet = [](int a, int b) { return a < 0 || b < 0 || a == b; };
    return meet(socket, o.socket) && meet(branch, o.branch) && meet(smi, o.smi);
  }
};

Select parse_select(const DescReader& r, const std::string& key, const std::string& where) {
  Select s;
  if (key == "all") return s;
  size_t start = 0;
  while (true) {
    size_t dot = key.find('.', start);
    if (dot == std::string::npos) dot = key.size();
    const std::string part = key.substr(start, dot - start);
    const size_t digits = part.find_first_of("0123456789");
    if (digits == std::string::npos || digits == 0 || digits + 1 != part.size())
      r.fail(where, "\"" + part + "\" is not one of socketN, branchN, smiN (or the key \"all\")");
    const std::string name = part.substr(0, digits);
    const int n = part[digits] - '0';
    int* field = name == "socket" ? &s.socket : name == "branch" ? &s.branch : name == "smi" ? &s.smi : nullptr;
    const int max = name == "socket" ? 3 : 1;
    if (!field) r.fail(where, "\"" + part + "\" is not one of socketN, branchN, smiN (or the key \"all\")");
    if (*field >= 0) r.fail(where, "\"" + name + "\" given twice");
    if (n > max) r.fail(where, "\"" + part + "\": " + name + " is 0 to " + std::to_string(max));
    *field = n;
    if (dot == key.size()) break;
    start = dot + 1;
  }
  return s;
}

void apply(const DescReader& r, const json& v, const std::string& where, const Select& sel, BufferDesc& b) {
  if (v.contains("present")) b.present = r.boolean(v["present"], where + ".present");
  if (v.contains("type")) {
    if (sel.smi >= 0) r.fail(where + ".type", "the buffer type is a branch's: name the branch without \"smi\"");
    if (v["type"] == "MB1")
      b.type = BufferType::MB1;
    else if (v["type"] == "MB2")
      b.type = BufferType::MB2;
    else
      r.fail(where + ".type", "expected \"MB1\" or \"MB2\"");
  }
  if (v.contains("identification"))
    b.identification = static_cast<u32>(r.number(v["identification"], where + ".identification", 0xFFFFFFFF));
  if (v.contains("revision")) b.revision = static_cast<u8>(r.number(v["revision"], where + ".revision", 0xFF));
  if (v.contains("lai_status")) b.lai_status = static_cast<u8>(r.number(v["lai_status"], where + ".lai_status", 0xFF));
  if (v.contains("parity_status"))
    b.parity_status = static_cast<u8>(r.number(v["parity_status"], where + ".parity_status", 0xFF));
  if (v.contains("clamp_threshold"))
    b.clamp_threshold = static_cast<u8>(r.number(v["clamp_threshold"], where + ".clamp_threshold", 8));
  if (v.contains("eyes")) {
    if (v["eyes"] == "inside")
      b.eyes = EyePlacement::Inside;
    else if (v["eyes"] == "random")
      b.eyes = EyePlacement::Random;
    else
      r.fail(where + ".eyes", "expected \"inside\" (around the training start values) or \"random\"");
  }
  if (v.contains("faults")) {
    const json& f = v["faults"];
    const std::string wf = where + ".faults";
    r.only_keys(f, wf,
                {"held_in_reset", "fifo_reset_stuck", "scan_wedged", "dcal_busy_stuck", "cke_glitch", "fsm_never_done"});
    if (f.contains("held_in_reset")) b.faults.held_in_reset = r.boolean(f["held_in_reset"], wf + ".held_in_reset");
    if (f.contains("fifo_reset_stuck"))
      b.faults.fifo_reset_stuck = r.boolean(f["fifo_reset_stuck"], wf + ".fifo_reset_stuck");
    if (f.contains("scan_wedged")) b.faults.scan_wedged = r.boolean(f["scan_wedged"], wf + ".scan_wedged");
    if (f.contains("dcal_busy_stuck")) b.faults.dcal_busy_stuck = r.boolean(f["dcal_busy_stuck"], wf + ".dcal_busy_stuck");
    if (f.contains("fsm_never_done")) b.faults.fsm_never_done = r.boolean(f["fsm_never_done"], wf + ".fsm_never_done");
    if (f.contains("cke_glitch")) {
      if (f["cke_glitch"] == "always")
        b.faults.cke_glitch = -1;
      else
        b.faults.cke_glitch = static_cast<int>(r.number(f["cke_glitch"], wf + ".cke_glitch", 1000000));
    }
  }
}

}  // namespace

BufferDescs parse_buffers(const json& j, const std::string& source, const std::string& top) {
  DescReader r(source);
  BufferDescs out{};
  if (!j.is_object()) r.fail(top, "expected an object of buffers (\"all\", \"socket0.branch1\", ...): settings");
  struct Entry {
    std::string key, where;
    Select sel;
    const json* value;
  };
  std::vector<Entry> entries;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string where = top + "." + it.key();
    entries.push_back({it.key(), where, parse_select(r, it.key(), where), &*it});
    r.only_keys(*it, where,
                {"present", "type", "identification", "revision", "lai_status", "parity_status", "clamp_threshold",
                 "eyes", "faults"});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.sel.detail() < b.sel.detail(); });
  for (size_t a = 0; a < entries.size(); ++a)
    for (size_t b = a + 1; b < entries.size(); ++b)
      if (entries[a].sel.detail() == entries[b].sel.detail() && entries[a].sel.overlaps(entries[b].sel))
        r.fail(entries[b].where, "names buffers that \"" + entries[a].key +
                                     "\" names too; name them with more detail (socket, branch, smi)");
  for (const Entry& e : entries)
    for (int s = 0; s < 4; ++s)
      for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c)
          if (e.sel.matches(s, b, c)) apply(r, *e.value, e.where, e.sel, out[(s * 2 + b) * 2 + c]);
  return out;
}

}  // namespace sim
