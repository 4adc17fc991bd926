/*
 * Turns the description's "fabric" JSON into a FabricDesc and gives it small lookups over link
 * ends. parse_fabric reads the IOH list first, because the legacy choice, the error registers and
 * every IOH link end are checked against it. It then reads the optional settings, then the links,
 * whose ends are checked against the caller's socket list and against one another. Each problem
 * stops the parse through the reader's fail, with the path of the entry at fault, such as
 * "fabric.links[2].b".
 */
#include "FabricDesc.h"

#include <algorithm>
#include <set>

#include "../DescReader.h"
#include "../Platform.h"
#include "FabricParse.h"

namespace sim {

std::string LinkEnd::text() const {
  // Example: socket 0, link 1 gives "C0.1", and IOH 1, link 0 gives "H1.0". LinkTraining keys its
  // programming records by this text, so its form must stay the one end() accepts.
  return std::string(cpu ? "C" : "H") + std::to_string(id) + "." + std::to_string(link);
}

bool FabricDesc::has_ioh(int i) const { return std::find(iohs.begin(), iohs.end(), i) != iohs.end(); }

const LinkDesc* FabricDesc::link_at(const LinkEnd& e) const {
  // Linear scan that returns the first link with e at either end; the parser lets an end belong to
  // only one link, so there is at most one match.
  for (const LinkDesc& l : links)
    if (l.end[0] == e || l.end[1] == e) return &l;
  return nullptr;
}

// Returns end[1] when e is end[0] and end[0] otherwise, so an e that is neither end yields end[0].
const LinkEnd& FabricDesc::far_end(const LinkDesc& l, const LinkEnd& e) { return l.end[0] == e ? l.end[1] : l.end[0]; }

namespace {

using json = nlohmann::json;

struct FabricReader : DescReader {
  using DescReader::DescReader;

  // "C<socket>.<link 0-3>" or "H<ioh>.<link 0-1>".
  LinkEnd end(const json& j, const std::string& where) const {
    if (!j.is_string()) fail(where, "expected a link end such as \"C0.1\" or \"H0.0\"");
    const std::string s = j.get<std::string>();
    // Exactly four characters are accepted: the kind letter, one digit 0-3, a dot, and a link
    // digit of at most 3 for a CPU or 1 for an IOH; "C4.0", "H0.2" and "C10.1" all fail.
    if (s.size() != 4 || (s[0] != 'C' && s[0] != 'H') || s[2] != '.' || s[1] < '0' || s[1] > '3' ||
        s[3] < '0' || s[3] > (s[0] == 'C' ? '3' : '1'))
      fail(where, "\"" + s + "\" is not a link end (C<socket 0-3>.<link 0-3> or H<ioh 0-3>.<link 0-1>)");
    // The digits convert by subtracting '0', so "H2.1" gives IOH 2, link 1.
    return LinkEnd{s[0] == 'C', s[1] - '0', s[3] - '0'};
  }

  // A value for both ends, or [end a, end b].
  template <class T, class F>
  void per_end(const json& j, const std::string& where, T (&out)[2], F read) const {
    // An array must hold exactly two entries, for ends a and b in that order; any other value is
    // read once and copied to both ends.
    if (j.is_array()) {
      if (j.size() != 2) fail(where, "expected one value or [end a, end b]");
      out[0] = read(j[0], where + "[0]");
      out[1] = read(j[1], where + "[1]");
    } else {
      out[0] = out[1] = read(j, where);
    }
  }
};

}  // namespace

FabricDesc parse_fabric(const json& j, const std::string& source, const std::vector<int>& sockets) {
  const FabricReader r(source);
  r.only_keys(j, "fabric", {"iohs", "legacy_ioh", "links", "request_port", "faults", "speed", "ioh_errors"});
  FabricDesc f;
  if (!j.contains("iohs") || !j["iohs"].is_array() || j["iohs"].empty() || j["iohs"].size() > 4)
    r.fail("fabric.iohs", "expected a list of 1 to 4 IOH positions");
  for (size_t i = 0; i < j["iohs"].size(); ++i) {
    const int id = static_cast<int>(r.number(j["iohs"][i], "fabric.iohs[" + std::to_string(i) + "]", 3));
    // The duplicate check runs against the list built so far, before sorting; has_ioh searches
    // linearly, so the order does not matter here.
    if (f.has_ioh(id)) r.fail("fabric.iohs[" + std::to_string(i) + "]", "IOH listed twice");
    f.iohs.push_back(id);
  }
  // Sorting makes the default legacy IOH, front(), the lowest listed position, whatever order the
  // description used; [2, 0] gives legacy 0.
  std::sort(f.iohs.begin(), f.iohs.end());
  f.legacy_ioh = j.contains("legacy_ioh") ? static_cast<int>(r.number(j["legacy_ioh"], "fabric.legacy_ioh", 3))
                                          : f.iohs.front();
  if (!f.has_ioh(f.legacy_ioh)) r.fail("fabric.legacy_ioh", "not one of the listed IOHs");
  if (j.contains("request_port")) {
    f.request_port = static_cast<int>(r.number(j["request_port"], "fabric.request_port", 7));
    if (f.request_port != 2 && f.request_port != 6) r.fail("fabric.request_port", "expected 2 or 6");
  }
  if (j.contains("faults")) {
    r.only_keys(j["faults"], "fabric.faults", {"max_hops"});
    if (j["faults"].contains("max_hops"))
      f.max_hops = static_cast<int>(r.number(j["faults"]["max_hops"], "fabric.faults.max_hops", 64));
  }
  if (j.contains("speed")) f.speed = parse_link_speed(j["speed"], source, "fabric.speed");

  if (j.contains("ioh_errors")) {
    const json& e = j["ioh_errors"];
    if (!e.is_object()) r.fail("fabric.ioh_errors", "expected an object of IOH: {offset: value}");
    for (auto it = e.begin(); it != e.end(); ++it) {
      const std::string w = "fabric.ioh_errors." + it.key();
      // The object key is a string; wrapping it in json lets number parse it with the same bound
      // used for the list entries.
      const int id = static_cast<int>(r.number(json(it.key()), w, 3));
      if (!f.has_ioh(id)) r.fail(w, "not one of the listed IOHs");
      if (!it->is_object()) r.fail(w, "expected an object of offset: value");
      for (auto reg = it->begin(); reg != it->end(); ++reg) {
        const u64 offset = r.number(json(reg.key()), w, 0xFFF);
        // Offsets must be 4-byte aligned: 0x10 is accepted and 0x12 fails.
        if (offset & 3) r.fail(w + "." + reg.key(), "register offset must be a multiple of 4");
        f.ioh_errors[id][static_cast<u16>(offset)] = static_cast<u32>(r.number(*reg, w + "." + reg.key(), 0xFFFFFFFF));
      }
    }
  }
  if (!j.contains("links") || !j["links"].is_array()) r.fail("fabric.links", "expected a list of links");
  // Holds every end text seen across all links, so no end can serve two links, and a link whose a
  // and b are the same end fails on b.
  std::set<std::string> used;
  for (size_t i = 0; i < j["links"].size(); ++i) {
    const std::string w = "fabric.links[" + std::to_string(i) + "]";
    const json& l = j["links"][i];
    r.only_keys(l, w, {"a", "b", "up", "attributes", "faults", "training"});
    LinkDesc d;
    const char* names[2] = {"a", "b"};
    for (int e = 0; e < 2; ++e) {
      if (!l.contains(names[e])) r.fail(w, std::string("missing \"") + names[e] + "\"");
      d.end[e] = r.end(l[names[e]], w + "." + names[e]);
      const LinkEnd& x = d.end[e];
      const bool exists = x.cpu ? std::find(sockets.begin(), sockets.end(), x.id) != sockets.end() : f.has_ioh(x.id);
      if (!exists) r.fail(w + "." + names[e], x.text() + ": no such " + (x.cpu ? "socket" : "IOH"));
      if (!used.insert(x.text()).second) r.fail(w + "." + names[e], x.text() + " is the end of another link");
    }
    // An IOH-to-IOH link is rejected, as is a link from a socket to itself; CPU-to-IOH links and
    // links between different sockets pass.
    if (!d.end[0].cpu && !d.end[1].cpu) r.fail(w, "a link joins at least one CPU");
    if (d.end[0].cpu && d.end[1].cpu && d.end[0].id == d.end[1].id) r.fail(w, "a link joins two sockets");
    if (l.contains("up"))
      r.per_end(l["up"], w + ".up", d.up, [&](const json& v, const std::string& where) {
        if (!v.is_boolean()) r.fail(where, "expected true or false");
        return v.get<bool>();
      });
    if (l.contains("attributes"))
      r.per_end(l["attributes"], w + ".attributes", d.attributes,
                [&](const json& v, const std::string& where) { return static_cast<u32>(r.number(v, where, 0xF)); });
    if (l.contains("faults")) {
      r.only_keys(l["faults"], w + ".faults", {"peer_a", "peer_b"});
      for (int e = 0; e < 2; ++e) {
        const std::string key = std::string("peer_") + names[e];
        if (l["faults"].contains(key))
          d.peer_override[e] = static_cast<u32>(r.number(l["faults"][key], w + ".faults." + key, 0xFFFFFFFF));
      }
    }
    if (l.contains("training")) d.training = parse_link_training(l["training"], source, w + ".training");
    // Links keep their description order, because LinkTraining indexes its per-link state by this
    // position.
    f.links.push_back(d);
  }
  return f;
}

}  // namespace sim
