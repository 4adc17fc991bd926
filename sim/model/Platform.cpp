/*
 * Parses a JSON platform description into a Platform and throws PlatformError, through DescReader,
 * with the JSON path of any bad entry. Top-level scalars and timing come first. The processor
 * defaults come next: fixed MSRs overlaid by the optional "processor" tables. Each socket then
 * starts from a copy of those defaults and overlays its own tables and faults. CMOS banks, setup,
 * board, reset and platform faults follow. The fabric and memory descriptions are parsed last.
 * Order matters in two places: "cmos_extended" must be read before read_setup edits it and
 * recomputes its checksum, and the fabric parser needs the socket numbers gathered from the parsed
 * sockets.
 */
#include "Platform.h"

#include "DescReader.h"

#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fabric/FabricParse.h"
#include "memory/MemoryParse.h"

#ifndef SIM_PLATFORM_DIR
// A relative default is resolved against the working directory; builds can define SIM_PLATFORM_DIR
// to point elsewhere.
#define SIM_PLATFORM_DIR "sim/platforms"
#endif

namespace sim {

namespace {

using json = nlohmann::json;


// Merges the "cpuid", "msrs" and "uncore" tables of one JSON object into p, replacing any entry
// with the same key, so a socket's tables override the processor-wide defaults entry by entry.
// Keys are numbers written as JSON strings and are parsed with key_number; the limit passed for
// each value matches the width it is cast to.
void read_processor_tables(const DescReader& r, const json& j, const std::string& where, ProcessorDesc& p) {
  if (auto it = j.find("cpuid"); it != j.end()) {
    if (!it->is_object()) r.fail(where + ".cpuid", "expected an object of leaf: [eax, ebx, ecx, edx]");
    for (auto leaf = it->begin(); leaf != it->end(); ++leaf) {
      const std::string w = where + ".cpuid." + leaf.key();
      const u32 index = static_cast<u32>(r.key_number(leaf.key(), where + ".cpuid", 0xFFFFFFFF));
      if (!leaf->is_array() || leaf->size() != 4) r.fail(w, "expected [eax, ebx, ecx, edx]");
      std::array<u32, 4> regs{};
      for (int i = 0; i < 4; ++i)
        regs[i] = static_cast<u32>(r.number((*leaf)[i], w + "[" + std::to_string(i) + "]", 0xFFFFFFFF));
      // A leaf replaces all four registers of an earlier entry for that leaf, never just some of
      // them.
      p.cpuid[index] = regs;
    }
  }
  if (auto it = j.find("msrs"); it != j.end()) {
    if (!it->is_object()) r.fail(where + ".msrs", "expected an object of index: value");
    for (auto m = it->begin(); m != it->end(); ++m)
      p.msrs[static_cast<u32>(r.key_number(m.key(), where + ".msrs", 0xFFFFFFFF))] =
          r.number(*m, where + ".msrs." + m.key(), ~0ull);
  }
  if (auto it = j.find("uncore"); it != j.end()) {
    if (!it->is_object()) r.fail(where + ".uncore", "expected an object of offset: value");
    for (auto u = it->begin(); u != it->end(); ++u) {
      const u64 offset = r.key_number(u.key(), where + ".uncore", 0xFFFF);
      // Uncore offsets address dwords: "0x480" is accepted and "0x482" is rejected.
      if (offset & 3) r.fail(where + ".uncore." + u.key(), "register offset must be a multiple of 4");
      p.uncore[static_cast<u16>(offset)] = static_cast<u32>(r.number(*u, where + ".uncore." + u.key(), 0xFFFFFFFF));
    }
  }
}

// Fills one CMOS bank. Indexes are limited to 0x7F and values to a byte.
void read_cmos(const DescReader& r, const json& j, const std::string& where, std::map<u8, u8>& out) {
  if (!j.is_object()) r.fail(where, "expected an object of index: byte");
  for (auto it = j.begin(); it != j.end(); ++it)
    out[static_cast<u8>(r.key_number(it.key(), where, 0x7F))] =
        static_cast<u8>(r.number(*it, where + "." + it.key(), 0xFF));
}

}  // namespace

Platform parse_platform(const std::string& text, const std::string& source) {
  DescReader r(source);
  json root;
  try {
    // A syntax error becomes a description failure carrying the library's message instead of
    // escaping as a json exception.
    root = json::parse(text);
  } catch (const json::exception& e) {
    r.fail("", std::string("not valid JSON: ") + e.what());
  }
  // Restricts the top level to these keys, so a misspelt key is reported rather than silently
  // ignored.
  r.only_keys(root, "", {"name", "description", "seed", "timing", "memory_mb", "processor", "sockets",
                         "cmos", "cmos_extended", "full_reset", "faults", "fabric", "ioh_revision",
                         "board_code", "memory", "setup", "board"});
  Platform p;
  p.source = source;
  if (root.contains("name")) {
    if (!root["name"].is_string()) r.fail("name", "expected a string");
    p.name = root["name"].get<std::string>();
  }
  // The description is type-checked but not kept in the Platform.
  if (root.contains("description") && !root["description"].is_string())
    r.fail("description", "expected a string");
  if (root.contains("seed")) p.seed = r.number(root["seed"], "seed", ~0ull);
  if (root.contains("ioh_revision"))
    p.ioh_revision = static_cast<u16>(r.number(root["ioh_revision"], "ioh_revision", 0xFFFF));
  if (root.contains("board_code")) p.board_code = static_cast<u8>(r.number(root["board_code"], "board_code", 0xF));
  // memory_mb is limited to 3072; without the key the Platform default applies.
  if (root.contains("memory_mb")) p.memory_mb = static_cast<u32>(r.number(root["memory_mb"], "memory_mb", 3072));
  if (root.contains("timing")) {
    const json& t = root["timing"];
    r.only_keys(t, "timing", {"access_ns", "time_limit_s", "stress", "stress_max_us"});
    if (t.contains("stress")) {
      if (!t["stress"].is_boolean()) r.fail("timing.stress", "expected true or false");
      p.stress = t["stress"].get<bool>();
    }
    if (t.contains("stress_max_us"))
      p.stress_max_ns = r.number(t["stress_max_us"], "timing.stress_max_us", 1000000) * kMicrosecond;
    if (t.contains("access_ns")) p.access_ns = r.number(t["access_ns"], "timing.access_ns", kMillisecond);
    if (t.contains("time_limit_s"))
      p.time_limit_ns = r.number(t["time_limit_s"], "timing.time_limit_s", 365ull * 86400) * kSecond;
  }

  // The base that every socket is copied from. Values given under "processor" replace these fixed
  // MSRs.
  ProcessorDesc defaults;
  // Flex ratio (bits 15:8): every processor has it, ratio 20 unless the
  // description gives the MSR. The machine-check status of the memory
  // controllers' banks (0x421 branch 0, 0x425 branch 1): 0, no error logged.
  // The memory controllers' refresh timing (0x53 branch 0, 0x54 branch 1): 0.
  defaults.msrs[0x194] = 0x1400;
  defaults.msrs[0x421] = 0;
  defaults.msrs[0x53] = 0;
  defaults.msrs[0x54] = 0;
  defaults.msrs[0x425] = 0;
  if (root.contains("processor")) {
    r.only_keys(root["processor"], "processor", {"cpuid", "msrs", "uncore"});
    read_processor_tables(r, root["processor"], "processor", defaults);
  }

  // At least one socket is required; a description with only processor defaults is rejected.
  if (!root.contains("sockets")) r.fail("", "missing \"sockets\"");
  const json& sockets = root["sockets"];
  if (!sockets.is_array() || sockets.empty() || sockets.size() > 4)
    r.fail("sockets", "expected a list of 1 to 4 sockets");
  std::set<u64> ids, apics;
  for (size_t i = 0; i < sockets.size(); ++i) {
    const std::string w = "sockets[" + std::to_string(i) + "]";
    const json& s = sockets[i];
    r.only_keys(s, w, {"socket", "apic_id", "cpuid", "msrs", "uncore", "counter_start", "faults", "errors"});
    // A copy, so the socket's own tables change only this socket.
    ProcessorDesc d = defaults;
    if (!s.contains("socket")) r.fail(w, "missing \"socket\"");
    // Socket numbers run from 0 to 3 and must be unique, but they need not be listed in order.
    d.socket = static_cast<int>(r.number(s["socket"], w + ".socket", 3));
    if (!ids.insert(d.socket).second) r.fail(w + ".socket", "socket listed twice");
    // Without an explicit id the APIC id is the socket number shifted left by 5, so socket 2 gets
    // 0x40. Explicit and derived ids share one uniqueness check: socket 0 given apic_id 0x20
    // clashes with socket 1's derived 0x20.
    d.apic_id = static_cast<u32>(s.contains("apic_id") ? r.number(s["apic_id"], w + ".apic_id", 0xFF)
                                                       : u64(d.socket) << 5);
    if (!apics.insert(d.apic_id).second) r.fail(w + ".apic_id", "APIC id used twice");
    read_processor_tables(r, s, w, d);
    if (s.contains("errors")) {
      if (!s["errors"].is_object()) r.fail(w + ".errors", "expected an object of offset: value");
      for (auto e = s["errors"].begin(); e != s["errors"].end(); ++e) {
        const std::string we = w + ".errors." + e.key();
        const u64 offset = r.key_number(e.key(), w + ".errors", 0xFFFF);
        if (offset & 3) r.fail(we, "register offset must be a multiple of 4");
        // Like the uncore table, but these values go into the separate errors map.
        d.errors[static_cast<u16>(offset)] = static_cast<u32>(r.number(*e, we, 0xFFFFFFFF));
      }
    }
    if (s.contains("counter_start"))
      d.counter_start = r.number(s["counter_start"], w + ".counter_start", (u64(1) << 48) - 1);
    if (s.contains("faults")) {
      r.only_keys(s["faults"], w + ".faults", {"counter_stuck", "dead_from_pass", "start_ack_never", "step3_latency_us", "step4_latency_us"});
      if (s["faults"].contains("counter_stuck"))
        d.counter_stuck = r.boolean(s["faults"]["counter_stuck"], w + ".faults.counter_stuck");
      if (s["faults"].contains("dead_from_pass"))
        d.dead_from_pass = static_cast<int>(r.number(s["faults"]["dead_from_pass"], w + ".faults.dead_from_pass", 1000));
      if (s["faults"].contains("start_ack_never"))
        d.start_ack_never = r.boolean(s["faults"]["start_ack_never"], w + ".faults.start_ack_never");
      // k selects both the JSON key and the array slot: 0 is step 3 and 1 is step 4, each capped
      // at 10,000,000 us.
      for (int k = 0; k < 2; ++k) {
        const std::string key = k == 0 ? "step3_latency_us" : "step4_latency_us";
        if (s["faults"].contains(key))
          d.step_latency_us[k] = static_cast<u32>(r.number(s["faults"][key], w + ".faults." + key, 10000000));
      }
    }
    p.sockets.push_back(std::move(d));
  }
  if (root.contains("cmos")) read_cmos(r, root["cmos"], "cmos", p.cmos);
  if (root.contains("cmos_extended")) read_cmos(r, root["cmos_extended"], "cmos_extended", p.cmos_extended);
  // Always called, with nullptr when "setup" is absent. That way the default setup bits and the
  // checksum are written over whatever "cmos_extended" supplied.
  read_setup(r, root.contains("setup") ? &root["setup"] : nullptr, p.cmos_extended);
  if (root.contains("board")) read_board(r, root["board"], p.board);
  if (root.contains("full_reset")) {
    const json& f = root["full_reset"];
    // Compares against JSON strings, so a non-string value also falls through to the failure.
    if (f == "power_cycle")
      p.full_reset_power_cycle = true;
    else if (f == "warm")
      p.full_reset_power_cycle = false;
    else
      r.fail("full_reset", "expected \"power_cycle\" or \"warm\"");
  }
  if (root.contains("faults")) {
    r.only_keys(root["faults"], "faults", {"uart_stuck", "reset_ignored", "semaphore_held"});
    // The names map to the two acquire registers, 0x11C and 0x120.
    if (root["faults"].contains("semaphore_held")) {
      const json& h = root["faults"]["semaphore_held"];
      if (h == "rmw")
        p.semaphore_held = 0x11C;
      else if (h == "index_data")
        p.semaphore_held = 0x120;
      else
        r.fail("faults.semaphore_held", "expected \"rmw\" or \"index_data\"");
    }
    if (root["faults"].contains("uart_stuck"))
      p.uart_stuck = r.boolean(root["faults"]["uart_stuck"], "faults.uart_stuck");
    if (root["faults"].contains("reset_ignored"))
      p.reset_ignored = r.boolean(root["faults"]["reset_ignored"], "faults.reset_ignored");
  }
  if (root.contains("fabric")) {
    // The fabric parser gets the socket numbers in listing order, so the fabric can be checked
    // against the sockets that actually exist.
    std::vector<int> ids;
    for (const ProcessorDesc& d : p.sockets) ids.push_back(d.socket);
    p.fabric = parse_fabric(root["fabric"], source, ids);
  }
  if (root.contains("memory")) p.memory = parse_memory(root["memory"], source);
  return p;
}

// Reads the whole file unchanged, in binary mode. The path becomes the source named in every error
// message.
Platform load_platform(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PlatformError(path + ": cannot open the platform description");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_platform(text.str(), path);
}

std::string default_platform_path() { return std::string(SIM_PLATFORM_DIR) + "/default.json"; }

}  // namespace sim
