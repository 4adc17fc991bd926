/*
 * Builds the text sections of a boot report from a finished machine and its boot record: passes
 * and resets, QuickPath routes and address decoders, HostParm warnings, DIMM records from the
 * discovery list and coherence checks, plus sections formatted by other report modules.
 * parse_boot_sections turns a comma list into a set of section names, boot_report_sections formats
 * only the chosen ones in a fixed order, and format_boot_report joins them. Formatters that read
 * the kept HostParm block or the discovery list copied out of memory print a short note instead
 * when mode 0 or mode 1 did not return. The saved-block line of the passes section appears only
 * once read_saved_block has filled record.saved_block.
 */
#include "BootReport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "Report.h"
#include "MemoryMapReport.h"
#include "OutputReport.h"
#include "Verdict.h"
#include "LinksReport.h"
#include "ThermalReport.h"
#include "checks/CoherenceChecks.h"
#include "checks/DimmChecks.h"
#include "checks/FabricChecks.h"
#include "checks/SystemMemoryMap.h"
#include "frame/HostParm.h"
#include "model/memory/SpdDecode.h"
#include "model/fabric/Decoders.h"
#include "model/fabric/Fabric.h"

namespace sim {

namespace {

// Zero-pads to `digits` hex digits after 0x; with the default 0 the number takes its own width, so
// hex(0x2A) gives 0x2A and hex(0x2A, 4) gives 0x002A.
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
  // Paths other than 8, 4 and 2 print as their number alone.
  return "path " + std::to_string(path);
}

std::string reset_text(const Machine& m, const ResetRecord& r) {
  // Only the values 0x0E and 0x02 get a name of their own; any other written value prints as a
  // plain reset with its hex value.
  const char* what = r.value == 0x0E ? "full reset" : (r.value == 0x02 ? "soft reset" : "reset");
  return std::string(what) + " " + hex(r.value, 2) + " (" +
         (r.kind == ResetKind::PowerOn ? "power cycle" : "warm, power kept") + ") written by cpu" +
         std::to_string(r.cpu) + " (socket " + std::to_string(m.socket_of(r.cpu)) + ") at " + format_time(r.time);
}

std::vector<int> sockets_of(const Machine& m) {
  std::vector<int> v;
  // Sockets in the order the platform description lists them; every table below follows this
  // order.
  for (const ProcessorDesc& p : m.platform().sockets) v.push_back(p.socket);
  return v;
}

// The next hop of a unicast entry: "C1", "H0", "-" (invalid), "p3" (a
// local port), "bad" (parity or code copy), "down" (link not usable).
std::string next_hop(const Fabric& f, int cpu, int in, u8 dest) {
  const u32 e = f.unicast_entry(cpu, in, Fabric::table_index(dest));
  if (e == Fabric::kInvalidUnicast) return "-";
  auto parity = [](u32 v) { return u32(__builtin_popcount(v) & 1); };
  // An entry is accepted only if bit 5 equals the parity of bits 0-2 and 4, bit 11 equals the
  // parity of bits 6-8 and 10, and bits 6-8 repeat bits 0-2; any mismatch prints bad.
  if (((e >> 5) & 1) != parity(e & 0x17) || ((e >> 11) & 1) != parity(e & 0x5C0) || (e & 7) != ((e >> 6) & 7))
    return "bad";
  const int out = Fabric::output_port(in, int(e & 7));
  const int link = Fabric::port_link(out);
  // A port that port_link maps to no link (negative) is shown as a local port.
  if (link < 0) return "p" + std::to_string(out);
  const LinkEnd here{true, cpu, link};
  const LinkDesc* l = f.desc().link_at(here);
  // The port has a link index but the description holds no link there.
  if (!l) return "none";
  const LinkEnd& far = FabricDesc::far_end(*l, here);
  return std::string(far.cpu ? "C" : "H") + std::to_string(far.id) + (l->usable() ? "" : "(down)");
}

// Always leaves at least one space after the text, so an over-wide field stays apart from the
// next: pad("abc", 3) gives "abc ".
std::string pad(const std::string& s, size_t width) { return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' '); }

std::string target_text(const SadTarget& t) {
  if (!t.ok) return "(" + t.why + ")";
  // The CPU number is the node id shifted right by one, so node 6 prints CPU 3.
  return t.is_ioh() ? "IOH " + std::to_string(t.ioh()) : "CPU " + std::to_string(t.node >> 1);
}

// One resource sampled at count addresses first, first+step, ..., each granule taken to decode
// like its first address; last caps the printed end of a range.
struct Granules {
  Resource resource;
  const char* label;
  u64 first, step;
  int count;
  int digits;
  u64 last = ~0ull;  // the window's end when the last granule is cut short
};

// MMIO-low's 16 granules would reach 0xFFFFFFFF, so its last field caps the final range's printed
// end at 0xFBFFFFFF.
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
  // The extra pass with k == count has an empty target, which flushes the open range. For buses (8
  // granules of 32), if granules 0-3 go to CPU 0 and 4-7 to IOH 1, the lines are 0x00-0x7F -> CPU
  // 0 and 0x80-0xFF -> IOH 1.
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
  // An empty span has base above limit.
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

// Lists set bit numbers below `bits`: mask 0x05 with 8 bits gives 0,2, and no set bit gives none.
std::string bit_list(u32 mask, int bits) {
  std::string s;
  for (int b = 0; b < bits; ++b)
    if ((mask >> b) & 1) s += (s.empty() ? "" : ",") + std::to_string(b);
  return s.empty() ? "none" : s;
}


// ------------------------------------------------------------ DIMMs

// The branch status texts of the memory stage.
const char* memory_status_text(u32 status) {
  switch (status) {
    case 0x0000: return "Memory Found and initialized";
    case 0x4000: return "General Failure";
    case 0x4001: return "SMI Link training Failure";
    case 0x4002: return "Membist Failure";
    case 0x4003: return "Membist timeout Failure";
    case 0x4004: return "Membist ECC Failure";
    case 0x4005: return "Rank not found Failure";
    case 0x4006: return "ICH SMBUS Acquire Failure";
    case 0x4007: return "SMBUS read Failure";
    case 0x4008: return "SMBUS write Failure";
    case 0x4009: return "SMBUS read timeout Failure";
    case 0x400A: return "SMBUS write timeout Failure";
    case 0x400B: return "AMB not compatible Failure";
    case 0x400C: return "AMB SMBUS Read Failure";
    case 0x400D: return "AMB SMBUS Write Failure";
    case 0x400E: return "AMB Inband Config Read Failure";
    case 0x400F: return "AMB Inband Config Write Failure";
    case 0x4010: return "AMB Inband Config Timeout Failure";
    case 0x4011: return "Clock Ratio not found";
    case 0x4012: return " Initialization Invalid Failure";
    case 0x4013: return "MRC Structure Failure";
    case 0x4014: return "LAI Expander Failure";
    case 0x4015: return "Memory Init incomplete";
    case 0x4016: return "No Memory found";
    case 0x4017: return "Memory Riser not present or power fault";
    case 0x4018: return "DCAL Command Failure";
    case 0x4019: return "Invalid Dimm";
    case 0x401A: return "DDR training Failure";
    case 0x401B: return "DDR training Channel Disable";
    case 0x401D: return "DDR Padscan Failure";
    case 0x401E: return "Fast Reset Glitch";
    case 0x401F: return "Memory test Failure";
    case 0x4020: return "ICH Chipset config Failure";
    case 0x4021: return "No Dimm Found Failure";
    case 0x4022: return "Cmd2Data tuning failed";
  }
  // Unlisted codes give an empty text, so the report shows empty quotes after the hex status.
  return "";
}

const char* failure_type_name(u8 type) {
  switch (type) {
    case 1: return "DIMM invalid or incompatible";
    case 2: return "lockstep rule";
    case 3: return "DDR channel disabled by setup";
    case 4: return "DDR or SMI training failure";
    case 5: return "memory self-test failure";
    case 6: return "SPD CRC mismatch";
  }
  return "other";
}

const char* memory_warning_name(u16 code) {
  switch (code) {
    case 1: return "DIMM not usable";
    case 2: return "lockstep partners differ";
    case 3: return "DDR channel disabled by setup";
    case 4: return "no DIMM reports its case temperature for extended temperature";
    case 16: return "not a registered DIMM";
    case 17: return "slot 1 has more ranks than slot 0";
    case 23: return "slot-0 DIMM missing on this SMI channel";
    case 24: return "SPD CRC mismatch";
    case 48: return "4 Gbit x4 devices on memory buffer type 1";
    case 49: return "4 Gbit x4 devices on a model 14 processor";
    case 50: return "4 Gbit x4 devices on buffer type 1 and a model 14 processor";
  }
  return "warning";
}

std::string ddr_frequency_name(int index) {
  static const char* const names[] = {"DDR3_800", "DDR3_978", "DDR3_1067", "DDR3_1333", "DDR3_1600"};
  // Indexes outside 0-4 print unknown and, in frequency_text, leave out the tCK part.
  return index >= 0 && index < 5 ? names[index] : "unknown";
}

std::string frequency_text(int index) {
  // The table entry times 125 is printed as picoseconds.
  return ddr_frequency_name(index) +
         (index >= 0 && index < 5 ? " (tCK " + std::to_string(kDdrTck[index] * 125) + " ps)" : std::string());
}

// A warning entry's place: SMI channel a (bits 7-6), b (5-3), c (2-0);
// codes 8 and 24 pack the DDR channel and slot into b (DDR x 4 + slot).
struct WarningPlace {
  int socket, branch, smi, ddr, slot;  // -1: not given
};
WarningPlace warning_place(u16 code, u16 where) {
  // The place word holds the socket from bit 9 up and the branch in bit 8, then the 2-, 3- and
  // 3-bit fields a, b, c. For example, 0x0249 gives socket 1, branch 0, SMI 1, DDR 1, slot 1.
  WarningPlace p{where >> 9, (where >> 8) & 1, (where >> 6) & 3, (where >> 3) & 7, where & 7};
  // For these codes b is DDR x 4 + slot, so b = 5 becomes DDR 1, slot 1.
  if (code == 8 || code == 24) p.slot = p.ddr & 3, p.ddr >>= 2;
  // Field values above 1 become -1. place_text leaves them out. In the DIMM-line match, a -1 slot
  // matches every slot, while a -1 SMI or DDR channel matches no DIMM line.
  if (p.smi > 1) p.smi = -1;
  if (p.ddr > 1) p.ddr = -1;
  if (p.slot > 1) p.slot = -1;
  return p;
}
std::string place_text(const WarningPlace& p) {
  std::string s = "S" + std::to_string(p.socket) + ".Br" + std::to_string(p.branch);
  if (p.smi >= 0) s += ".Ch" + std::to_string(p.smi);
  if (p.ddr >= 0) s += ".Ddr" + std::to_string(p.ddr);
  // A slot is printed only under a known DDR channel.
  if (p.ddr >= 0 && p.slot >= 0) s += ".D" + std::to_string(p.slot);
  return s;
}

// One DIMM as its SPD bytes in the record describe it.
std::string spd_summary(SpdBytes spd) {
  // The firmware reads the time base divisor (byte 11) but not its dividend
  // (byte 10): the saved image holds 0 there, meaning 1.
  if (spd[10] == 0) spd[10] = 1;
  const SpdDecoded d = decode_spd(spd);
  std::string s;
  // Sizes of 1024 MB and more are shown in whole GB, rounded down: 3584 MB prints 3 GB.
  if (d.size_mb) s += d.size_mb >= 1024 ? std::to_string(d.size_mb / 1024) + " GB" : std::to_string(d.size_mb) + " MB";
  else s += "size ?";
  s += " " + std::to_string(d.ranks) + "R x" + std::to_string(d.device_width);
  // The speed comes from tCKmin in ps: 2000000 / 1250 gives DDR3-1600.
  if (d.time_base_valid && d.tck_min.ps) s += " DDR3-" + std::to_string(2000000 / d.tck_min.ps);
  else s += " speed ?";
  return s;
}

std::string timings_text(const BranchTimings& t) {
  static const char* const kShown[] = {"nCL", "CWL", "nRCD", "nRP", "nRAS", "nRC", "nWR", "nWTR", "nRTP", "nRRD", "nRFC",
                                       "nXSNR", "nREFI"};
  std::string s;
  for (const char* k : kShown) {
    auto it = t.find(k);
    if (it == t.end()) continue;
    // Timings missing from the map are skipped, and nCL is printed as CL.
    s += (s.empty() ? "" : " ") + std::string(k[0] == 'n' && k[1] == 'C' && k[2] == 'L' ? "CL" : k) + " " +
         std::to_string(it->second);
  }
  return s;
}

std::string dimm_checks_text(const Machine& m, const DiscoveryListBytes& list) {
  const MemorySystem* memory = m.find_device<MemorySystem>();
  std::ostringstream os;
  os << "  checks:\n";
  // Without a memory model there is nothing to check against, so no check runs.
  if (!memory) {
    os << "    none apply: this description has no memory model\n";
    return os.str();
  }
  DiscoveryOptions options;
  if (!m.platform().sockets.empty()) {
    auto it = m.platform().sockets.front().cpuid.find(1);
    // Only the first socket's CPUID leaf 1 decides this: when bits 4-7 of its first word are 0xE,
    // the checks run with cpu_type 1.
    if (it != m.platform().sockets.front().cpuid.end() && ((it->second[0] >> 4) & 0xF) == 0xE) options.cpu_type = 1;
  }
  auto show = [&](const char* name, const std::vector<std::string>& problems) {
    report_verdict().show(os, "DIMMs", name, problems, "", 0, problems.size());
  };
  std::vector<std::string> discovery, clock;
  // The problems of all sockets are gathered so that each check yields one verdict for the whole
  // machine.
  for (const ProcessorDesc& p : m.platform().sockets) {
    for (const std::string& s : check_dimm_discovery(memory->desc(), list, p.socket, options)) discovery.push_back(s);
    for (const std::string& s : check_dimm_clock(memory->desc(), list, p.socket, options)) clock.push_back(s);
  }
  show("DIMMs found and rejected (truth)", discovery);
  show("DDR clock within every used DIMM's tCKmin", clock);
  show("SPD contents unchanged", check_spd_unchanged(*memory, options));
  show("SMBus traffic", check_smbus_log(*memory, options));
  // Common timings come from common_timings_from_trace, so without trace lines this check is
  // reported as not applicable.
  if (m.trace_lines().empty())
    report_verdict().show(os, "DIMMs", "CAS latency and common timings", {},
                          "they are visible only in the trace channel of a run on the host fibers");
  else
    show("CAS latency and common timings at the chosen clock", check_common_timings(memory->desc(), list, common_timings_from_trace(m)));
  return os.str();
}
}  // namespace

std::vector<std::string> boot_section_names() {
  // This order is the order sections are listed in when offered, not the order they are printed
  // in.
  return {"passes", "routes", "decoders", "warnings", "dimms", "memory-map", "links", "outputs", "coherence", "thermal"};
}

std::vector<std::string> report_section_names() {
  std::vector<std::string> names = boot_section_names();
  // These two are valid report sections but boot_report_sections produces neither.
  names.push_back("timeline");
  names.push_back("checkpoints");
  return names;
}

std::set<std::string> parse_boot_sections(const std::string& list) {
  const std::vector<std::string> names = report_section_names();
  if (list == "all") {
    std::set<std::string> out(names.begin(), names.end());
    // Checkpoints are one line per port write, so "all" leaves them out.
    out.erase("checkpoints");  // one line per port write: asked for by name
    return out;
  }
  std::string known_list;
  for (const std::string& n : names) known_list += n + ", ";
  std::set<std::string> out;
  std::stringstream in(list);
  // Items must match a name exactly with no trimming: "passes, routes" fails on " routes", and
  // "a,,b" fails on the empty item.
  for (std::string item; std::getline(in, item, ',');) {
    bool known = false;
    for (const std::string& n : names) known |= n == item;
    if (!known) throw std::invalid_argument("unknown section \"" + item + "\" (" + known_list + "or all)");
    out.insert(item);
  }
  // An empty list yields no item at all, so it is rejected here and not as an unknown name.
  if (out.empty()) throw std::invalid_argument("no section named (" + known_list + "or all)");
  return out;
}

int boot_pass_count(const Machine& m, const boot::BootRecord& record) {
  int last = 0;
  // The highest pass number in either the pass records or the resets, so a pass that reset before
  // reaching mode 0 still counts; 0 when both are empty.
  for (const boot::PassRecord& p : record.passes) last = std::max(last, p.pass);
  for (const ResetRecord& r : m.resets()) last = std::max(last, r.pass);
  return last;
}

int quickpath_warning_count(const boot::BootRecord& record) {
  // -1 tells callers that no block was kept, as opposed to a block with no warnings.
  if (record.mode0_returns == 0) return -1;
  sillet::HostParm block;
  std::memcpy(&block, record.block.data(), sizeof block);
  int n = 0;
  // Each nonzero word of the Warnings array counts as one warning.
  for (u32 w : block.Warnings) n += w != 0;
  return n;
}

int memory_warning_count(const Machine& m, const boot::BootRecord& record) {
  using L = DiscoveryListBytes;
  // -1 tells callers that no discovery list was copied out.
  if (!record.mode1_returned) return -1;
  const DiscoveryListBytes list = DiscoveryListBytes::read(m);
  int n = 0;
  // Hubs past kMaxHubs and branches past 2 or past the hub's branch count are skipped, and each
  // branch adds at most kWarningMax.
  for (int h = 0; h < list.num_hubs() && h < int(L::kMaxHubs); ++h)
    for (int b = 0; b < 2 && b < list.byte(list.hub(h) + L::kNumOfBr); ++b)
      n += int(std::min<u32>(list.dword(list.branch(h, b) + L::kWarningLog), L::kWarningMax));
  return n;
}

std::vector<std::pair<std::string, std::string>> branch_frequencies(const Machine& m, const boot::BootRecord& record) {
  using L = DiscoveryListBytes;
  std::vector<std::pair<std::string, std::string>> out;
  if (!record.mode1_returned) return out;
  const DiscoveryListBytes list = DiscoveryListBytes::read(m);
  for (int h = 0; h < list.num_hubs() && h < int(L::kMaxHubs); ++h) {
    const u32 hub = list.hub(h);
    for (int b = 0; b < 2 && b < list.byte(hub + L::kNumOfBr); ++b) {
      const u32 br = list.branch(h, b);
      // Only branches with status 0 get a frequency entry.
      if (list.dword(br + L::kStatus) != 0) continue;
      out.push_back({"S" + std::to_string(list.byte(hub + L::kHubId)) + ".Br" + std::to_string(list.byte(br + L::kBranchId)),
                     frequency_text(list.byte(br + L::kFrequency))});
    }
  }
  return out;
}

std::string format_passes(const Machine& m, const boot::BootRecord& record) {
  std::ostringstream os;
  const int last = boot_pass_count(m, record);
  if (last == 0) return "  no pass reached the module\n";
  os << "  sequence: " << boot::PassSequence(record, m) << "\n";
  for (int pass = 1; pass <= last; ++pass) {
    os << "  pass " << pass << ": ";
    const boot::PassRecord* rec = nullptr;
    // If several records share a pass number, the last one wins.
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
        // Every reset logged for the pass is listed, so a pass can show more than one.
        os << "\n      ended by " << reset_text(m, r);
        reset = true;
      }
    // The mode 0 outcome is shown only for a pass that reached mode 0 and was not ended by a
    // reset.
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
    // A socket with no CPU (cpu_of_socket negative) is reported as not halted.
    os << " " << s << (cpu >= 0 && m.cpu_state(cpu) == CpuState::Halted ? " (halted)" : " (not halted)");
  }
  os << "\n";
  if (!record.halted_before_end.empty()) {
    os << "  ended by the memory stage (halted before the host's release):";
    for (int s : record.halted_before_end) os << " " << s;
    os << "\n";
  }
  return os.str();
}

void read_saved_block(Machine& m, boot::BootRecord& record) {
  // Reads kHostParmSize bytes through the elected CPU from the save address, only after mode 1
  // returned; format_passes then compares them with the block kept after mode 0.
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
    // One block per socket: a column for each other socket's utility box and each IOH, and a row
    // for each of the 8 input ports.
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
    // An uncommitted IOH has no route word to decode.
    if (!f->ioh_route_committed(i)) {
      os << "never committed (answers go back on the arrival link)\n";
      continue;
    }
    const u32 w = f->ioh_route_word(i);
    std::string hops;
    // Socket s's link bit is bit 4*s+1 of the route word and another IOH k's is bit 4*k: socket 2
    // reads bit 9.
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
  // Only the first socket's ranges are printed; every other socket is rescanned and flagged when
  // any of its lines differs.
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
    // An IOH with no bus assigned has no ranges to show.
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
    // Word layout: bits 8-15 code, 16-19 link mask, bit 20 IOH (else CPU), 24-31 which CPUs or
    // IOHs. For example, 0x02110300 prints warning 3 (link absent): IOH 1, IOH link 0.
    const u8 code = u8(w >> 8), type = (w >> 20) & 1;
    os << "  " << hex(w, 8) << " warning " << int(code) << " (" << warning_name(code) << "): "
       << (type ? "IOH " : "CPU ") << bit_list(w >> 24, 8);
    if ((w >> 16) & 0xF) os << ", " << (type ? "IOH link " : "link ") << bit_list((w >> 16) & 0xF, 4);
    os << "\n";
  }
  if (n == 0) os << "  none\n";
  // A nonzero overflow byte means the Warnings array filled up.
  if (block.WarningOverflow) os << "  overflow byte " << hex(block.WarningOverflow, 2) << ": later warnings were dropped\n";
  return os.str();
}

std::string format_dimms(const Machine& m, const boot::BootRecord& record) {
  using L = DiscoveryListBytes;
  if (!record.mode1_returned)
    return "  mode 1 did not return: no discovery list was copied out\n  checks:\n    none apply: no discovery list\n";
  const DiscoveryListBytes list = DiscoveryListBytes::read(m);
  std::ostringstream os;
  const int hubs = list.num_hubs();
  const ChosenTimings chosen = common_timings_from_trace(m);
  os << "  init mode " << int(list.byte(L::kMode)) << ", " << hubs << " hub record(s)\n";
  // A hub count of zero or above kMaxHubs leaves no record that can be read.
  if (hubs == 0 || hubs > int(L::kMaxHubs)) {
    os << "  no hub record to show\n";
    os << "  checks:\n    none apply: the list holds no hub record\n";
    return os.str();
  }
  for (int h = 0; h < hubs; ++h) {
    const u32 hub = list.hub(h);
    os << "  socket " << int(list.byte(hub + L::kHubId)) << ": hub status " << hex(list.dword(hub + L::kHubStatus), 8)
       << "\n";
    for (int b = 0; b < 2 && b < list.byte(hub + L::kNumOfBr); ++b) {
      const u32 br = list.branch(h, b);
      const u32 status = list.dword(br + L::kStatus);
      const int index = list.byte(br + L::kFrequency);
      os << "    branch " << int(list.byte(br + L::kBranchId)) << ": status " << hex(status, 8) << " \""
         << memory_status_text(status) << "\"";
      // The frequency is shown for a working branch, or for a failed one that still counted DIMMs.
      if (status == 0 || list.byte(br + L::kNumOfDimms)) os << ", " << frequency_text(index);
      if (status == 0) {
        // Timings from the trace are keyed by hub id and branch id.
        auto t = chosen.find({int(list.byte(hub + L::kHubId)), int(list.byte(br + L::kBranchId))});
        if (t != chosen.end()) os << "; " << timings_text(t->second);
      }
      os << "\n";
      // Warnings of the branch, decoded; the DIMM lines below name theirs.
      std::vector<std::pair<u16, WarningPlace>> warnings;
      // The log starts with a count dword, capped at kWarningMax. Each entry after it holds the
      // code in the low 16 bits and the place in the high 16.
      const u32 count = std::min<u32>(list.dword(br + L::kWarningLog), L::kWarningMax);
      for (u32 k = 0; k < count; ++k) {
        const u32 w = list.dword(br + L::kWarningLog + 4 + 4 * k);
        warnings.push_back({u16(w), warning_place(u16(w), u16(w >> 16))});
      }
      const int counted = list.byte(br + L::kNumOfDimms);
      bool any = false;
      for (int k = 0; k < int(L::kMaxRows); ++k) {
        const u32 r = list.row(br, k);
        const bool valid = list.byte(r + L::kValid), failed = list.byte(r + L::kFailed);
        // Rows past the counted ones appear only when marked failed.
        if (k >= counted && !failed) continue;
        any = true;
        // Bit 0 of the row number is the DDR channel and the rest the slot: row 3 is Ddr1.D1.
        const int row = list.byte(r + L::kRowNumber), ddr = row & 1, slot = row >> 1;
        os << "      row " << row << " (Ddr" << ddr << ".D" << slot << ")"
           << (valid ? "" : ", failed slot") << ": "
           << (failed ? "not used, failure type " + std::to_string(list.byte(r + L::kFailureType)) + " (" +
                            failure_type_name(list.byte(r + L::kFailureType)) + ")"
                      : std::string("used"))
           << "\n";
        for (int c = 0; c < 2; ++c) {
          SpdBytes spd{};
          // The SPD image of the slot is indexed as 2*ddr+slot, per SMI channel c.
          for (int n = 0; n < int(L::kSpdPosition); ++n) spd[n] = list.spd(br, c, 2 * ddr + slot, n);
          os << "        Ch" << c << ": ";
          // A zero byte 2 is taken as no SPD image for that channel.
          if (spd[2]) {
            os << spd_summary(spd);
          } else if (valid) {
            // Without the SPD image: the row's organisation and rank sizes.
            const u8 org = list.byte(r + L::kOrganisation + 2 * c);
            // Without SPD data, ranks are organisation bits 3-5, width is 4 << bits 0-2, and each
            // rank is half the rank byte times 256 MB. Organisation 0x11 with rank byte 4 gives 2
            // ranks x8 and 2*2*256 = 1024 MB, printed 1 GB.
            const int ranks = (org >> 3) & 7, rank_size = list.byte(r + L::kRanks + 1) / 2;
            const int mb = ranks * rank_size * 256;
            os << (mb >= 1024 ? std::to_string(mb / 1024) + " GB" : std::to_string(mb) + " MB") << " " << ranks
               << "R x" << (4 << (org & 7)) << " speed ?";
          } else {
            os << "no SPD data";
          }
          if (valid) {
            std::string part;
            // Bytes 5-22 of the identification block are printed as text, with non-printable bytes
            // as dots and trailing spaces trimmed.
            for (int n = 5; n < 23; ++n) {
              const u8 ch = list.byte(list.ident(br, k, c) + u32(n));
              part += ch >= 0x20 && ch < 0x7F ? char(ch) : '.';
            }
            while (!part.empty() && part.back() == ' ') part.pop_back();
            os << " " << part;
          }
          os << "\n";
          // A warning is shown under this DIMM when socket, branch, SMI and DDR channel all match
          // and its slot matches or was unset.
          for (const auto& [code, place] : warnings)
            if (place.socket == int(list.byte(hub + L::kHubId)) && place.branch == b && place.smi == c &&
                place.ddr == ddr && (place.slot == slot || place.slot < 0))
              os << "          warning " << code << " (" << memory_warning_name(code) << ")\n";
        }
      }
      // The branch has no counted or failed row.
      if (!any) os << "      no DIMM rows\n";
      if (!warnings.empty()) {
        os << "      warnings:";
        // Every warning of the branch is also listed with its decoded place, including those that
        // matched no DIMM line.
        for (const auto& [code, place] : warnings) os << " " << code << " at " << place_text(place) << ";";
        os << "\n";
      }
    }
  }
  os << dimm_checks_text(m, list);
  return os.str();
}

namespace {

// What the coherence set-up must follow: the true presence, the elected
// processor, its model, the memory map's hemisphere flag and the IOH option
// bits that the QuickPath stage kept in the block (bytes 0x02D, 0x02E,
// 0x030, 0x02F, 0x031, one bit each).
CoherenceInputs coherence_inputs(const Machine& m, const Fabric& f, const boot::BootRecord& record) {
  // All inputs are taken relative to the elected socket.
  const int sbsp = m.socket_of(record.sbsp_cpu);
  const FabricTruth t = fabric_truth(f.desc(), sbsp);
  CoherenceInputs in;
  in.cpus = t.cpus;
  in.iohs = t.iohs;
  in.sbsp = sbsp;
  for (const ProcessorDesc& p : m.platform().sockets)
    if (p.socket == sbsp)
      if (auto it = p.cpuid.find(1); it != p.cpuid.end()) in.cpu_model = int((it->second[0] >> 4) & 0xF);
  in.hemisphere = SystemMemoryBytes::read(m).hemisphere();
  constexpr u32 kIohOptionBytes[5] = {0x02D, 0x02E, 0x030, 0x02F, 0x031};
  // Bit 0 of each listed byte becomes bit `bit` of ioh_option, in the listed order.
  for (u32 bit = 0; bit < 5; ++bit) in.ioh_option |= u8((record.block[kIohOptionBytes[bit]] & 1) << bit);
  return in;
}

}  // namespace

std::vector<ReportSection> boot_report_sections(const Machine& m, const boot::BootRecord& record,
                                                const std::set<std::string>& sections) {
  // Sections come out in this fixed order whatever order the set was parsed from.
  std::vector<ReportSection> out;
  if (sections.count("passes")) out.push_back({"passes", "passes", format_passes(m, record)});
  if (sections.count("routes")) out.push_back({"routes", "routes", format_routes(m)});
  if (sections.count("decoders")) out.push_back({"decoders", "decoders", format_decoders(m)});
  if (sections.count("warnings")) out.push_back({"warnings", "warnings (HostParm)", format_warnings(record)});
  if (sections.count("dimms"))
    out.push_back({"dimms", "DIMMs (discovery list at 0x001025D1)", format_dimms(m, record)});
  if (sections.count("memory-map")) out.push_back({"memory-map", "memory map", format_memory_map(m, record)});
  if (sections.count("links")) out.push_back({"links", "SMI links and DDR channels", format_links(m, record)});
  if (sections.count("outputs"))
    out.push_back({"outputs", "memory test and output structures (0x10CDD1, 0x10D6E2)", format_outputs(m, record)});
  if (sections.count("thermal"))
    out.push_back({"thermal", "closed-loop thermal throttling (per branch)", format_thermal(m, record)});
  if (sections.count("coherence")) {
    std::ostringstream os;
    const Fabric* fabric = m.find_device<Fabric>();
    for (const std::string& line : coherence_report(m, fabric)) os << "  " << line << "\n";
    os << "  checks:\n";
    // The check is skipped, with its reason, when it has no fabric, no returned memory stage,
    // scripted memory or no elected CPU to compare against.
    if (!fabric || !record.mode1_returned || record.scripted_memory || record.sbsp_cpu < 0)
      report_verdict().show(os, "coherence", "coherence registers and processor steps (truth)", {},
                            !fabric ? "no QuickPath fabric in this description" : "the memory stage did not return");
    else
      report_verdict().show(os, "coherence", "coherence registers and processor steps (truth)",
                            check_coherence(m, *fabric, coherence_inputs(m, *fabric, record)));
    out.push_back({"coherence", "uncore coherence (per socket)", os.str()});
  }
  return out;
}

std::string format_boot_report(const Machine& m, const boot::BootRecord& record, const std::set<std::string>& sections) {
  // Only the sections selected above are formatted and joined.
  return format_sections(boot_report_sections(m, record, sections));
}

}  // namespace sim
