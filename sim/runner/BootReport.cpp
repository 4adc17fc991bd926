#include "BootReport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "Report.h"
#include "frame/HostParm.h"
#include "model/fabric/Decoders.h"
#include "model/fabric/Fabric.h"

namespace sim {

namespace {

std::string hex(u64 v, int digits = 0) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

std::string path_name(u8 path) {
  switch (path) {
    case 8: return "path 8 (first pass)";
    case 4: return "path 4 (after a speed reset)";
    case 2: return "path 2 (full pass)";
  }
  return "path " + std::to_string(path);
}

std::string reset_text(const Machine& m, const ResetRecord& r) {
  const char* what = r.value == 0x0E ? "full reset" : (r.value == 0x02 ? "soft reset" : "reset");
  return std::string(what) + " " + hex(r.value, 2) + " (" +
         (r.kind == ResetKind::PowerOn ? "power cycle" : "warm, power kept") + ") written by cpu" +
         std::to_string(r.cpu) + " (socket " + std::to_string(m.socket_of(r.cpu)) + ") at " + format_time(r.time);
}

std::vector<int> sockets_of(const Machine& m) {
  std::vector<int> v;
  for (const ProcessorDesc& p : m.platform().sockets) v.push_back(p.socket);
  return v;
}

// The next hop of a unicast entry: "C1", "H0", "-" (invalid), "p3" (a
// local port), "bad" (parity or code copy), "down" (link not usable).
std::string next_hop(const Fabric& f, int cpu, int in, u8 dest) {
  const u32 e = f.unicast_entry(cpu, in, Fabric::table_index(dest));
  if (e == Fabric::kInvalidUnicast) return "-";
  auto parity = [](u32 v) { return u32(__builtin_popcount(v) & 1); };
  if (((e >> 5) & 1) != parity(e & 0x17) || ((e >> 11) & 1) != parity(e & 0x5C0) || (e & 7) != ((e >> 6) & 7))
    return "bad";
  const int out = Fabric::output_port(in, int(e & 7));
  const int link = Fabric::port_link(out);
  if (link < 0) return "p" + std::to_string(out);
  const LinkEnd here{true, cpu, link};
  const LinkDesc* l = f.desc().link_at(here);
  if (!l) return "none";
  const LinkEnd& far = FabricDesc::far_end(*l, here);
  return std::string(far.cpu ? "C" : "H") + std::to_string(far.id) + (l->usable() ? "" : "(down)");
}

std::string pad(const std::string& s, size_t width) { return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' '); }

std::string target_text(const SadTarget& t) {
  if (!t.ok) return "(" + t.why + ")";
  return t.is_ioh() ? "IOH " + std::to_string(t.ioh()) : "CPU " + std::to_string(t.node >> 1);
}

struct Granules {
  Resource resource;
  const char* label;
  u64 first, step;
  int count;
  int digits;
  u64 last = ~0ull;  // the window's end when the last granule is cut short
};

const Granules kGranules[] = {
    {Resource::Bus, "buses", 0, 32, 8, 2},
    {Resource::LegacyIo, "legacy I/O", 0, 0x2000, 8, 4},
    {Resource::IohConfig, "IOH configuration", 0xFD000000, 0x200000, 8, 8},
    {Resource::IoApic, "IOAPIC (offset)", 0, 0x2000, 8, 4},
    {Resource::MmioLow, "MMIO-low", 0, 0x10000000, 16, 8, 0xFBFFFFFF},
};

// One resource as seen from one CPU: merged ranges "base-limit -> target".
std::vector<std::string> decoder_lines(const Decoders& d, int cpu, const Granules& g) {
  std::vector<std::string> out;
  std::string current;
  u64 start = 0;
  for (int k = 0; k <= g.count; ++k) {
    const u64 a = g.first + g.step * u64(k);
    const std::string t = k < g.count ? target_text(d.cpu_target(cpu, g.resource, a)) : "";
    if (k > 0 && t != current) {
      out.push_back(hex(start, g.digits) + "-" + hex(std::min(a - 1, g.last), g.digits) + " -> " + current);
      start = a;
    }
    if (k == 0) start = a;
    current = t;
  }
  return out;
}

std::string span_text(const Span& s, int digits) {
  if (s.base > s.limit) return "none";
  return hex(s.base, digits) + "-" + hex(s.limit, digits);
}

const char* warning_name(u8 code) {
  switch (code) {
    case 1: return "no link ready for the link check";
    case 2: return "link speed lowered to the supported speed";
    case 3: return "link absent";
    case 4: return "link degraded";
    case 8: return "bus limit option replaced by 31";
    case 9: return "MMIO-high base raised";
    case 10: return "MMIO-high size changed";
    case 11: return "legacy IOH listed as reserved";
    case 12: return "IOH weights raised";
    case 13: return "IOH weights exceed the slots";
  }
  return "unknown code";
}

std::string bit_list(u32 mask, int bits) {
  std::string s;
  for (int b = 0; b < bits; ++b)
    if ((mask >> b) & 1) s += (s.empty() ? "" : ",") + std::to_string(b);
  return s.empty() ? "none" : s;
}

}  // namespace

std::vector<std::string> boot_section_names() { return {"passes", "routes", "decoders", "warnings"}; }

std::set<std::string> parse_boot_sections(const std::string& list) {
  const std::vector<std::string> names = boot_section_names();
  if (list == "all") return {names.begin(), names.end()};
  std::set<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    bool known = false;
    for (const std::string& n : names) known |= n == item;
    if (!known) throw std::invalid_argument("unknown section \"" + item + "\" (passes, routes, decoders, warnings or all)");
    out.insert(item);
  }
  return out;
}

std::string format_passes(const Machine& m, const boot::BootRecord& record) {
  std::ostringstream os;
  int last = 0;
  for (const boot::PassRecord& p : record.passes) last = std::max(last, p.pass);
  for (const ResetRecord& r : m.resets()) last = std::max(last, r.pass);
  if (last == 0) return "  no pass reached the module\n";
  os << "  sequence: " << boot::PassSequence(record, m) << "\n";
  for (int pass = 1; pass <= last; ++pass) {
    os << "  pass " << pass << ": ";
    const boot::PassRecord* rec = nullptr;
    for (const boot::PassRecord& p : record.passes)
      if (p.pass == pass) rec = &p;
    if (rec)
      os << path_name(rec->path) << ", SBSP socket " << m.socket_of(rec->sbsp_cpu) << ", socket information "
         << hex(rec->socket_info, 8);
    else
      os << "mode 0 not reached";
    bool reset = false;
    for (const ResetRecord& r : m.resets())
      if (r.pass == pass) {
        os << "\n      ended by " << reset_text(m, r);
        reset = true;
      }
    if (!reset && rec) os << "\n      " << (rec->mode0_returned ? "mode 0 returned" : "mode 0 did not return");
    os << "\n";
  }
  if (record.sbsp_cpu >= 0)
    os << "  elected in the last pass: cpu" << record.sbsp_cpu << " (socket " << m.socket_of(record.sbsp_cpu) << ")\n";
  if (!record.mode1_returned) return os.str() + "  mode 1 did not return\n";
  os << "  mode 1 returned " << hex(record.mode1_result, 8) << "\n";
  if (!record.saved_block.empty())
    os << "  block at " << hex(sillet::HOST_PARM_SAVE_ADDRESS, 8) << " (" << record.saved_block.size() << " bytes): "
       << (std::equal(record.saved_block.begin(), record.saved_block.end(), record.block.begin())
               ? "the block kept after mode 0"
               : "differs from the block kept after mode 0")
       << "\n";
  os << "  parked sockets released at the end:";
  if (record.parked_sockets.empty()) os << " none";
  for (int s : record.parked_sockets) {
    const int cpu = m.cpu_of_socket(s);
    os << " " << s << (cpu >= 0 && m.cpu_state(cpu) == CpuState::Halted ? " (halted)" : " (not halted)");
  }
  os << "\n";
  return os.str();
}

void read_saved_block(Machine& m, boot::BootRecord& record) {
  if (!record.mode1_returned || record.sbsp_cpu < 0) return;
  record.saved_block.resize(boot::kHostParmSize);
  m.mem_read_block(record.sbsp_cpu, sillet::HOST_PARM_SAVE_ADDRESS, record.saved_block.data(),
                   static_cast<u32>(record.saved_block.size()));
}

std::string format_routes(const Machine& m) {
  const Fabric* f = m.find_device<Fabric>();
  if (!f) return "  no fabric in this description\n";
  std::ostringstream os;
  const std::vector<int> sockets = sockets_of(m);
  const std::vector<int>& iohs = f->desc().iohs;
  os << "  next hop per input port to each node's utility box (C) or IOH (H); - invalid, pN local port\n";
  for (int s : sockets) {
    os << pad("  socket " + std::to_string(s), 14);
    for (int t : sockets)
      if (t != s) os << pad("C" + std::to_string(t), 9);
    for (int i : iohs) os << pad("H" + std::to_string(i), 9);
    os << "\n";
    for (int in = 0; in < 8; ++in) {
      os << pad("    in " + std::to_string(in), 14);
      for (int t : sockets)
        if (t != s) os << pad(next_hop(*f, s, in, u8(4 * t + 2)), 9);
      for (int i : iohs) os << pad(next_hop(*f, s, in, u8(4 * i)), 9);
      os << "\n";
    }
  }
  for (int i : iohs) {
    os << "  IOH " << i << ": route word ";
    if (!f->ioh_route_committed(i)) {
      os << "never committed (answers go back on the arrival link)\n";
      continue;
    }
    const u32 w = f->ioh_route_word(i);
    std::string hops;
    for (int s : sockets) hops += (hops.empty() ? "" : ", ") + ("C" + std::to_string(s)) + " link " + std::to_string((w >> (4 * s + 1)) & 1);
    for (int k : iohs)
      if (k != i) hops += ", H" + std::to_string(k) + " link " + std::to_string((w >> (4 * k)) & 1);
    os << hex(w, 8) << ": " << hops << "\n";
  }
  return os.str();
}

std::string format_decoders(const Machine& m) {
  const Fabric* f = m.find_device<Fabric>();
  if (!f) return "  no fabric in this description\n";
  const Decoders& d = f->decoders();
  std::ostringstream os;
  const std::vector<int> sockets = sockets_of(m);
  const int first = sockets.front();
  os << "  CPU address decoders (socket " << first << "; the others compared with it)\n";
  for (const Granules& g : kGranules) {
    const std::vector<std::string> lines = decoder_lines(d, first, g);
    os << "    " << g.label << ":\n";
    for (const std::string& l : lines) os << "      " << l << "\n";
    for (int s : sockets)
      if (s != first && decoder_lines(d, s, g) != lines) os << "      (socket " << s << " decodes this differently)\n";
  }
  os << "  IOH ranges\n";
  for (int i : f->desc().iohs) {
    const IohRanges r = d.ioh_ranges(i);
    os << "    IOH " << i << ": ";
    if (!r.assigned) {
      os << "no bus of its own yet\n";
      continue;
    }
    os << "bus " << hex(r.own_bus, 2) << "; buses " << span_text(r.bus, 2) << ", legacy I/O "
       << span_text(r.legacy_io, 4) << ", MMIO-low " << span_text(r.mmio_low, 8) << ", MMIO-high "
       << span_text(r.mmio_high, 12) << "\n";
  }
  return os.str();
}

std::string format_warnings(const boot::BootRecord& record) {
  if (record.mode0_returns == 0) return "  mode 0 never returned: no block was kept\n";
  sillet::HostParm block;
  std::memcpy(&block, record.block.data(), sizeof block);
  std::ostringstream os;
  int n = 0;
  for (u32 w : block.Warnings) {
    if (!w) continue;
    ++n;
    const u8 code = u8(w >> 8), type = (w >> 20) & 1;
    os << "  " << hex(w, 8) << " warning " << int(code) << " (" << warning_name(code) << "): "
       << (type ? "IOH " : "CPU ") << bit_list(w >> 24, 8);
    if ((w >> 16) & 0xF) os << ", " << (type ? "IOH link " : "link ") << bit_list((w >> 16) & 0xF, 4);
    os << "\n";
  }
  if (n == 0) os << "  none\n";
  if (block.WarningOverflow) os << "  overflow byte " << hex(block.WarningOverflow, 2) << ": later warnings were dropped\n";
  return os.str();
}

std::string format_boot_report(const Machine& m, const boot::BootRecord& record, const std::set<std::string>& sections) {
  std::ostringstream os;
  if (sections.count("passes")) os << "\n== passes\n" << format_passes(m, record);
  if (sections.count("routes")) os << "\n== routes\n" << format_routes(m);
  if (sections.count("decoders")) os << "\n== decoders\n" << format_decoders(m);
  if (sections.count("warnings")) os << "\n== warnings (HostParm)\n" << format_warnings(record);
  return os.str();
}

}  // namespace sim
