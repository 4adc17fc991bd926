/*
 * Turns the JSON object of buffer settings into BufferDescs, indexed (socket*2+branch)*2+smi. Each
 * key is parsed into a Select that may leave coordinates open. The entries are stable-sorted from
 * fewest to most fixed coordinates, and keys of equal detail that overlap are rejected. Settings
 * therefore apply general-to-specific: a "socket0.branch1" entry overwrites what "all" set, and
 * ties in document order cannot arise between overlapping keys. Each entry's plain fields, eye
 * settings and faults are then written into every BufferDesc it matches, with every error reported
 * through DescReader::fail under a path such as top.key.field.
 */
#include "BufferParse.h"

#include <algorithm>
#include <vector>

#include "../DescReader.h"

namespace sim {

namespace {

using json = nlohmann::json;

// Which buffers a key names: -1 = every value of that coordinate.
struct Select {
  // Set coordinates are within 0-3 for socket and 0-1 for branch and smi, as parse_select
  // enforces.
  int socket = -1, branch = -1, smi = -1;
  // Counts the fixed coordinates and is the sort key, so "all" (0) applies before "socket1" (1),
  // which applies before "socket1.branch0.smi1" (3).
  int detail() const { return (socket >= 0) + (branch >= 0) + (smi >= 0); }
  // An open coordinate accepts any value: socket 1 alone matches (1,0,0), (1,0,1), (1,1,0) and
  // (1,1,1).
  bool matches(int s, int b, int c) const {
    return (socket < 0 || socket == s) && (branch < 0 || branch == b) && (smi < 0 || smi == c);
  }
  // Two selects share a buffer when, in every coordinate, one side is open or both agree.
  // "socket0" and "branch1" overlap at socket0.branch1, while "socket0.branch0" and
  // "socket0.branch1" do not.
  bool overlaps(const Select& o) const {
    auto meet = [](int a, int b) { return a < 0 || b < 0 || a == b; };
    return meet(socket, o.socket) && meet(branch, o.branch) && meet(smi, o.smi);
  }
};

// Dot-separated parts may come in any order, each a name followed by exactly one digit. For
// example, "branch1.socket2" gives socket 2, branch 1 and an open smi, and "all" leaves every
// coordinate open.
Select parse_select(const DescReader& r, const std::string& key, const std::string& where) {
  Select s;
  if (key == "all") return s;
  size_t start = 0;
  while (true) {
    size_t dot = key.find('.', start);
    if (dot == std::string::npos) dot = key.size();
    const std::string part = key.substr(start, dot - start);
    // The first digit must come after at least one letter and be the last character, so "socket10"
    // fails: its first digit is at 6 while the part has 8 characters.
    const size_t digits = part.find_first_of("0123456789");
    if (digits == std::string::npos || digits == 0 || digits + 1 != part.size())
      r.fail(where, "\"" + part + "\" is not one of socketN, branchN, smiN (or the key \"all\")");
    const std::string name = part.substr(0, digits);
    // A single checked digit, so n is 0-9 before the range test below.
    const int n = part[digits] - '0';
    // An unknown name leaves field null, which is rejected before the dereference on the next
    // lines; errors throw, so the null is never used.
    int* field = name == "socket" ? &s.socket : name == "branch" ? &s.branch : name == "smi" ? &s.smi : nullptr;
    const int max = name == "socket" ? 3 : 1;
    if (!field) r.fail(where, "\"" + part + "\" is not one of socketN, branchN, smiN (or the key \"all\")");
    // Rejects repeats such as "smi0.smi1".
    if (*field >= 0) r.fail(where, "\"" + name + "\" given twice");
    if (n > max) r.fail(where, "\"" + part + "\": " + name + " is 0 to " + std::to_string(max));
    *field = n;
    // The part just read ended the key.
    if (dot == key.size()) break;
    start = dot + 1;
  }
  return s;
}

// A place on the buffer's DDR side: "ddrN", "ddrN.slotN", "ddrN.slotN.rankN".
struct EyePlace {
  // Levels the key does not reach stay -1, and apply_eyes uses that to tell a ddr, slot or rank
  // entry apart.
  int ddr = -1, slot = -1, rank = -1;
};

// Unlike Select keys, the parts must come in the fixed order ddr, slot, rank, and parsing stops at
// the part that ends the key. So "ddr1.slot0" gives ddr 1, slot 0 and rank -1.
EyePlace parse_eye_place(const DescReader& r, const std::string& key, const std::string& where) {
  EyePlace e;
  int* order[] = {&e.ddr, &e.slot, &e.rank};
  const char* names[] = {"ddr", "slot", "rank"};
  const int max[] = {1, 1, 3};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t dot = key.find('.', start);
    if (dot == std::string::npos) dot = key.size();
    const std::string part = key.substr(start, dot - start);
    const std::string name = names[i];
    // The part must be the level's name plus one character from '0' up to the level's max. "slot2"
    // fails on max 1, and "slotX" fails because 'X'-'0' exceeds the max.
    if (part.size() != name.size() + 1 || part.compare(0, name.size(), name) != 0 || part.back() < '0' ||
        part.back() - '0' > max[i])
      r.fail(where, "expected \"ddrN\", \"ddrN.slotN\" or \"ddrN.slotN.rankN\" (ddr and slot 0-1, rank 0-3)");
    *order[i] = part.back() - '0';
    if (dot == key.size()) return e;
    start = dot + 1;
  }
  // Reached only when three parts were read and a dot still follows, e.g. "ddr0.slot0.rank0.x".
  r.fail(where, "expected \"ddrN\", \"ddrN.slotN\" or \"ddrN.slotN.rankN\" (ddr and slot 0-1, rank 0-3)");
}

// A per-strobe value: one number for every strobe or a list of 18.
std::array<int, 18> strobe_values(const DescReader& r, const json& v, const std::string& where, int max) {
  // Either a list of exactly 18 numbers, each bounded by max, or one number copied to all 18: 40
  // gives eighteen 40s.
  std::array<int, 18> out{};
  if (v.is_array()) {
    if (v.size() != 18) r.fail(where, "expected one number or a list of 18 (one per strobe)");
    for (size_t i = 0; i < 18; ++i)
      out[i] = static_cast<int>(r.number(v[i], where + "[" + std::to_string(i) + "]", static_cast<u64>(max)));
  } else {
    out.fill(static_cast<int>(r.number(v, where, static_cast<u64>(max))));
  }
  return out;
}

// A non-object value is only the placement word. In an object, "placement" and "seed" are reserved
// and any other key is an eye place whose depth picks the settings it may hold: l0 for a DDR port,
// command start/width for a slot, six per-strobe lists for a rank.
void apply_eyes(const DescReader& r, const json& v, const std::string& where, BufferDesc& b) {
  auto placement = [&](const json& p, const std::string& w) {
    if (p == "inside")
      b.eyes = EyePlacement::Inside;
    else if (p == "random")
      b.eyes = EyePlacement::Random;
    else
      r.fail(w, "expected \"inside\" (around the training start values) or \"random\"");
  };
  if (!v.is_object()) return placement(v, where);
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string w = where + "." + it.key();
    if (it.key() == "placement") {
      placement(*it, w);
      continue;
    }
    if (it.key() == "seed") {
      // The seed may be any 64-bit value.
      b.eyes_seed = r.number(*it, w, ~0ull);
      continue;
    }
    const EyePlace at = parse_eye_place(r, it.key(), w);
    EyeOverrides& o = b.eye_overrides;
    const json& e = *it;
    if (at.slot < 0) {
      r.only_keys(e, w, {"l0"});
      if (e.contains("l0")) {
        // r.number caps the latency at 7, and the next line adds the lower bound of 1.
        const int l0 = static_cast<int>(r.number(e["l0"], w + ".l0", 7));
        if (l0 < 1) r.fail(w + ".l0", "the read latency is 1 to 7");
        o.l0[at.ddr] = l0;
      }
    } else if (at.rank < 0) {
      r.only_keys(e, w, {"cmd_start", "cmd_width"});
      // One command entry per DDR port and slot: ddr1.slot0 gives index 2.
      const int d = at.ddr * 2 + at.slot;
      if (e.contains("cmd_start")) o.cmd_start[d] = static_cast<int>(r.number(e["cmd_start"], w + ".cmd_start", 127));
      if (e.contains("cmd_width")) o.cmd_width[d] = static_cast<int>(r.number(e["cmd_width"], w + ".cmd_width", 128));
    } else {
      r.only_keys(e, w, {"rc", "rh", "wl", "tc", "th", "rt"});
      // Ranks are laid out as ddr*8 + slot*4 + rank, so ddr1.slot0.rank3 is entry 11 of 16.
      RankEyeOverride& ro = o.rank[at.ddr * 8 + at.slot * 4 + at.rank];
      if (e.contains("rc")) ro.rc = strobe_values(r, e["rc"], w + ".rc", 511);
      if (e.contains("rh")) ro.rh = strobe_values(r, e["rh"], w + ".rh", 511);
      // wl and rt take values up to 1023, while the other four lists stop at 511.
      if (e.contains("wl")) ro.wl = strobe_values(r, e["wl"], w + ".wl", 1023);
      if (e.contains("tc")) ro.tc = strobe_values(r, e["tc"], w + ".tc", 511);
      if (e.contains("th")) ro.th = strobe_values(r, e["th"], w + ".th", 511);
      if (e.contains("rt")) ro.rt = strobe_values(r, e["rt"], w + ".rt", 1023);
    }
  }
}

// The step is required, and ddr, slot and rank keep the NoEyeFault defaults when absent.
NoEyeFault parse_no_eye(const DescReader& r, const json& v, const std::string& where) {
  r.only_keys(v, where, {"step", "ddr", "slot", "rank"});
  NoEyeFault f;
  if (!v.contains("step")) r.fail(where, "\"step\" (1, 2, 4 or 8) is required");
  // r.number caps the step at 8, and the next line keeps only powers of two, so 3 or 5 is
  // rejected.
  f.step = static_cast<int>(r.number(v["step"], where + ".step", 8));
  if (f.step != 1 && f.step != 2 && f.step != 4 && f.step != 8) r.fail(where + ".step", "expected 1, 2, 4 or 8");
  if (v.contains("ddr")) f.ddr = static_cast<int>(r.number(v["ddr"], where + ".ddr", 1));
  if (v.contains("slot")) f.slot = static_cast<int>(r.number(v["slot"], where + ".slot", 1));
  if (v.contains("rank")) f.rank = static_cast<int>(r.number(v["rank"], where + ".rank", 3));
  return f;
}

// Only keys present in v change b, so a more specific entry applied later overwrites just the
// fields it names and leaves the rest from broader entries.
void apply(const DescReader& r, const json& v, const std::string& where, const Select& sel, BufferDesc& b) {
  if (v.contains("present")) b.present = r.boolean(v["present"], where + ".present");
  if (v.contains("type")) {
    // The type belongs to a branch, so a key naming an smi is rejected. A key like
    // "socket0.branch1" sets the same type on both smi halves.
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
  if (v.contains("eyes")) apply_eyes(r, v["eyes"], where + ".eyes", b);
  if (v.contains("faults")) {
    const json& f = v["faults"];
    const std::string wf = where + ".faults";
    r.only_keys(f, wf,
                {"held_in_reset", "fifo_reset_stuck", "scan_wedged", "dcal_busy_stuck", "cke_glitch", "fsm_never_done",
                 "no_eye", "auto_refresh_lost"});
    // A single fault object or a list of them. Faults are appended, not replaced, so no_eye faults
    // from "all" and from "socket0" both end up on socket0's buffers.
    if (f.contains("no_eye")) {
      const json& n = f["no_eye"];
      const std::string wn = wf + ".no_eye";
      if (n.is_array()) {
        for (size_t i = 0; i < n.size(); ++i)
          b.faults.no_eye.push_back(parse_no_eye(r, n[i], wn + "[" + std::to_string(i) + "]"));
      } else {
        b.faults.no_eye.push_back(parse_no_eye(r, n, wn));
      }
    }
    if (f.contains("held_in_reset")) b.faults.held_in_reset = r.boolean(f["held_in_reset"], wf + ".held_in_reset");
    if (f.contains("fifo_reset_stuck"))
      b.faults.fifo_reset_stuck = r.boolean(f["fifo_reset_stuck"], wf + ".fifo_reset_stuck");
    if (f.contains("scan_wedged")) b.faults.scan_wedged = r.boolean(f["scan_wedged"], wf + ".scan_wedged");
    if (f.contains("dcal_busy_stuck")) b.faults.dcal_busy_stuck = r.boolean(f["dcal_busy_stuck"], wf + ".dcal_busy_stuck");
    if (f.contains("fsm_never_done")) b.faults.fsm_never_done = r.boolean(f["fsm_never_done"], wf + ".fsm_never_done");
    if (f.contains("auto_refresh_lost")) {
      const json& a = f["auto_refresh_lost"];
      const std::string wa = wf + ".auto_refresh_lost";
      // true sets both port bits (3), false clears them. A list ORs in 1<<port, so [1] adds 2 to
      // whatever a broader entry left.
      if (a.is_boolean()) {
        b.faults.auto_refresh_lost = r.boolean(a, wa) ? 3 : 0;
      } else {
        if (!a.is_array()) r.fail(wa, "expected true, false or a list of DDR ports");
        for (size_t i = 0; i < a.size(); ++i)
          b.faults.auto_refresh_lost |= static_cast<u8>(1u << r.number(a[i], wa + "[" + std::to_string(i) + "]", 1));
      }
    }
    if (f.contains("cke_glitch")) {
      // "always" is stored as -1; otherwise a number from 0 to 1000000.
      if (f["cke_glitch"] == "always")
        b.faults.cke_glitch = -1;
      else
        b.faults.cke_glitch = static_cast<int>(r.number(f["cke_glitch"], wf + ".cke_glitch", 1000000));
    }
  }
}

}  // namespace

// All keys are parsed and their field names checked before anything is applied, so a bad key fails
// before any BufferDesc is written.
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
  // A stable sort keeps document order among entries of equal detail; such entries never overlap
  // once the check below passes.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.sel.detail() < b.sel.detail(); });
  // Only equal-detail pairs are compared, since differing detail is settled by order. "socket0"
  // and "branch1" (both detail 1) overlap and fail on whichever of the two sorts later.
  for (size_t a = 0; a < entries.size(); ++a)
    for (size_t b = a + 1; b < entries.size(); ++b)
      if (entries[a].sel.detail() == entries[b].sel.detail() && entries[a].sel.overlaps(entries[b].sel))
        r.fail(entries[b].where, "names buffers that \"" + entries[a].key +
                                     "\" names too; name them with more detail (socket, branch, smi)");
  // Each entry, in sorted order, is applied to every buffer it matches. socket2.branch1.smi0 lands
  // at (2*2+1)*2+0 = 10.
  for (const Entry& e : entries)
    for (int s = 0; s < 4; ++s)
      for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c)
          if (e.sel.matches(s, b, c)) apply(r, *e.value, e.where, e.sel, out[(s * 2 + b) * 2 + c]);
  return out;
}

}  // namespace sim
