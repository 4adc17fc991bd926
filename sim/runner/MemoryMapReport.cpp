/*
 * Renders the memory-map section and single-address probes as text from the memory decoder's
 * registers. format_memory_map takes one register snapshot and uses shown_socket to pick the first
 * socket with DRAM decoding on. It then prints TOLM and TOHM, the totals from memory_totals, the
 * RAS lines, spares and mirror pairs, and that socket's SAD. After that come every branch's TAD
 * entries and mappers and each I/O hub's DRAM decoder, and it ends with checks_text, which sends
 * the map and RAS checks to report_verdict(). format_probe picks its socket the same way, so a
 * probe walks the same SAD the section prints.
 */
#include "MemoryMapReport.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "Verdict.h"
#include "checks/MapChecks.h"
#include "checks/RasChecks.h"
#include "model/devices/Cmos.h"
#include "model/fabric/Fabric.h"
#include "model/memory/MemorySystem.h"
#include "model/memory/SpdDecode.h"

namespace sim {

namespace {

// Uppercase hex after 0x, zero-padded to at least `digits` digits, where 0 means no padding;
// hex(0x1F, 4) gives "0x001F".
std::string hex(u64 v, int digits = 0) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return b;
}

// A size in bytes as GB or MB.
std::string size_text(u64 bytes) {
  // Exact multiples of kGiB print as GB; anything else is truncated to whole MB, so 1.5 GiB prints
  // as "1536 MB" and a size under 1 MB as "0 MB".
  if (bytes % kGiB == 0) return std::to_string(bytes >> 30) + " GB";
  return std::to_string(bytes >> 20) + " MB";
}

// Bit 0 of a node index is the branch and the rest is the socket, so node 5 prints as "S2.Br1".
std::string node_name(int node) { return "S" + std::to_string(node >> 1) + ".Br" + std::to_string(node & 1); }

// Takes the low three bits of a SAD control word; only type 0 counts as DRAM, which is also the
// test for TOHM and for printing targets.
const char* sad_type_name(u32 type) {
  switch (type) {
    case 0: return "DRAM";
    case 1: return "I/O hub MMIO";
    case 7: return "local (no DRAM)";
    default: return "other";
  }
}

// The socket whose decoders the section shows: the first that decodes DRAM.
int shown_socket(const Machine& m, const DecodeRegisters& r) {
  // The register array is indexed by socket number, not by list position; with no socket decoding
  // DRAM the first listed socket is shown, or 0 if none is listed.
  for (const ProcessorDesc& p : m.platform().sockets)
    if (r.sad[p.socket].dram_enabled) return p.socket;
  return m.platform().sockets.empty() ? 0 : m.platform().sockets.front().socket;
}

// A target word packs eight 4-bit slots: bits 3-1 of a slot are the socket and bit 0 the branch,
// unless bit 4 of the entry's control word is set, in which case the branch follows the slot
// index. Slot value 0x5 gives S2.Br1 normally; with the bit set, slot 2 with that value gives
// S2.Br0.
std::string targets_text(const SadRegisters& s, int e) {
  const bool hemisphere = (s.control[e] >> 4) & 1;
  std::string out;
  for (int k = 0; k < 8; ++k) {
    const u32 t = (s.targets[e] >> (4 * k)) & 0xF;
    const int branch = hemisphere ? (k & 1) : int(t & 1);
    out += (k ? " " : "") + node_name(int(t >> 1) * 2 + branch);
  }
  return out + (hemisphere ? " (hemisphere: branch = slot bit 0)" : "");
}

// Only present slots on a listed socket count, each at its SPD-decoded size in MB shifted to
// bytes; slots of unlisted sockets add nothing.
u64 installed_bytes(const MemoryDesc& d, const std::vector<int>& sockets) {
  u64 total = 0;
  for (int i = 0; i < kMemSlotCount; ++i) {
    const SlotId s = SlotId::from_index(i);
    bool listed = false;
    for (int x : sockets) listed |= x == s.socket;
    if (listed && d.slots[i].present) total += u64(decode_spd(d.slots[i].spd).size_mb) << 20;
  }
  return total;
}

// One MapScene, built with default DiscoveryOptions from whether the memory stage returned, feeds
// every map check, so all of them judge the same picture.
std::string checks_text(const Machine& m, const boot::BootRecord& record, u64 samples) {
  std::ostringstream os;
  os << "  checks:\n";
  DiscoveryOptions options;
  const MapScene scene = map_scene(m, record.mode1_returned, options);
  MapCheckOptions o;
  o.samples = samples;
  std::vector<MapCheckResult> results = check_memory_map(scene, o);
  // The map-data check needs the decoder device itself, so it is added only when one exists.
  if (DramDecoder* d = m.find_device<DramDecoder>()) results.push_back(check_map_data(*d, scene, o));
  for (const MapCheckResult& r : results)
    report_verdict().show(os, "memory map", r.name, r.problems, r.not_applicable, r.more, r.problems.size());
  const Cmos* cmos = m.find_device<Cmos>();
  // Without CMOS, or without a returned memory stage, the RAS check is shown as not applicable;
  // when both are missing the reason given is the missing CMOS.
  if (!cmos || !record.mode1_returned)
    report_verdict().show(os, "memory map", "RAS capability record in CMOS", {},
                          cmos ? "the memory stage did not return" : "no CMOS on this board");
  else
    report_verdict().show(os, "memory map", "RAS capability record in CMOS",
                          check_ras_cmos(m.platform(), *cmos, options, DiscoveryListBytes::read(m).working_nodes()));
  return os.str();
}

}  // namespace

// `described` is set whenever a memory model exists, even with no DIMMs (installed 0); `mapped`
// needs both a returned mode 1 and a decoder, since the node memory map comes from the boot.
MemoryTotals memory_totals(const Machine& m, const boot::BootRecord& record) {
  MemoryTotals t;
  if (const MemorySystem* mem = m.find_device<MemorySystem>()) {
    std::vector<int> sockets;
    for (const ProcessorDesc& p : m.platform().sockets) sockets.push_back(p.socket);
    t.described = true;
    t.installed_bytes = installed_bytes(mem->desc(), sockets);
  }
  if (record.mode1_returned && m.find_device<DramDecoder>()) {
    const SystemMemoryBytes smap = SystemMemoryBytes::read(m);
    t.mapped = true;
    t.usable_gb = smap.usable_gb();
    t.valid_gb = smap.word(SystemMemoryBytes::kTotal);
  }
  return t;
}

// The RAS mode asked for, what this memory supports (the first failing
// rule of each withdrawn mode) and what is in force, from the description's
// truth and the CMOS the boot left.
std::vector<std::string> ras_lines(const Machine& m) {
  const Cmos* cmos = m.find_device<Cmos>();
  if (!cmos) return {"no CMOS on this board"};
  return ras_summary_lines(m.platform(), *cmos);
}

std::string format_memory_map(const Machine& m, const boot::BootRecord& record, u64 samples) {
  std::ostringstream os;
  const DramDecoder* d = m.find_device<DramDecoder>();
  // Without a decoder there are no registers to show, so nothing else of the section, checks
  // included, is produced.
  if (!d) return "  this description has no memory decoders\n";
  // Every part below reads this single snapshot, so the SAD, TAD and mapper lines agree with each
  // other.
  const DecodeRegisters r = d->registers();
  const int s = shown_socket(m, r);
  const SadRegisters& sad = r.sad[s];
  const MemoryTotals totals = memory_totals(m, record);

  os << "  TOLM " << size_text(r.tolm) << " (" << hex(r.tolm) << ")";
  // TOHM: where the last DRAM entry of the SAD ends.
  int last_dram = -1;
  // TOHM comes from the last DRAM-typed entry by index, not from the highest limit. The low 16
  // limit bits count 256 MiB steps minus one, so limit 0x3F ends at (0x3F + 1) << 28 = 16 GiB.
  for (int e = 0; e < kSadEntries; ++e)
    if ((sad.control[e] & 7) == 0) last_dram = e;
  if (last_dram >= 0)
    os << ", TOHM " << hex((u64(sad.limit[last_dram] & 0xFFFF) + 1) << 28);
  os << "\n";
  if (totals.mapped)
    os << "  usable " << totals.usable_gb << " GB of " << totals.valid_gb << " GB in valid rows (node memory map); ";
  else
    os << "  mode 1 did not return: no node memory map; ";
  if (totals.described)
    os << size_text(totals.installed_bytes) << " installed\n";
  else
    os << "no DIMMs described\n";
  for (const std::string& line : ras_lines(m)) os << "  RAS: " << line << "\n";
  // The spares and mirror pairs the controllers hold (0x28BC with 0x2A98
  // bit 7, 0x206C), and what mirroring keeps as copies.
  for (int node = 0; node < 8; ++node) {
    const BranchRegisters& br = r.branch[node];
    if (br.spare_on())
      os << "  spare on " << node_name(node) << ": "
         << (br.spare_by_rank() ? "rank " + std::to_string(br.spare_rank()) + " of row " + std::to_string(br.spare_row())
                                : "DIMM row " + std::to_string(br.spare_row()))
         << " (0x28BC " << hex(br.spare_control) << ")\n";
  }
  for (int node = 0; node < 8; ++node) {
    const BranchRegisters& br = r.branch[node];
    if (!br.mirror_master()) continue;
    os << "  mirror pair: master " << node_name(node) << ", slave "
       << (br.mirror_slave_node() >= 0 ? node_name(br.mirror_slave_node()) : std::string("none")) << " (0x206C "
       << hex(br.mirror_control) << ")\n";
  }
  if (record.mode1_returned) {
    const SystemMemoryBytes smap = SystemMemoryBytes::read(m);
    const u32 mirrored = smap.word(SystemMemoryBytes::kMirrorReserved), spared = smap.word(SystemMemoryBytes::kSpareReserved);
    // The reserve line appears only when either word is non-zero.
    if (mirrored || spared)
      os << "  mirrored capacity " << mirrored << " GB held as copies; " << spared << " GB reserved as spares\n";
  }

  os << "  SAD of socket " << s << (sad.dram_enabled ? "" : " (DRAM decoding off)") << ":\n";
  // SAD entries are contiguous: each starts where the last entry that decoded anything ended,
  // beginning at address 0.
  u64 base = 0;
  for (int e = 0; e < kSadEntries; ++e) {
    const u64 end = (u64(sad.limit[e] & 0xFFFF) + 1) << 28;
    const u32 type = sad.control[e] & 7;
    // An entry that ends at or below `base` decodes nothing, and `base` is left unchanged for it.
    if (end <= base) {
      // A copy that ends where an earlier entry ended decodes nothing.
      int last = e;
      while (last + 1 < kSadEntries && ((u64(sad.limit[last + 1] & 0xFFFF) + 1) << 28) <= base) ++last;
      os << "    " << (last > e ? "entries " + std::to_string(e) + "-" + std::to_string(last) : "entry " + std::to_string(e))
         << ": end at or below " << hex(base) << ", never reached\n";
      e = last;
      continue;
    }
    // The printed range is inclusive, hence end - 1.
    os << "    entry " << e << ": " << hex(base, 12) << "-" << hex(end - 1, 12) << " " << size_text(end - base) << " "
       << sad_type_name(type);
    if (type == 0) os << ", targets " << targets_text(sad, e);
    os << "\n";
    base = end;
  }

  for (const ProcessorDesc& p : m.platform().sockets)
    for (int b = 0; b < 2; ++b) {
      const BranchRegisters& br = r.of(p.socket, b);
      bool any = false;
      // A branch prints only if at least one TAD entry lacks the kTadNoMemory flag.
      for (int j = 0; j < kTadEntries; ++j) any |= !(br.system_limit[j] & kTadNoMemory);
      if (!any) continue;
      os << "  branch " << node_name(p.socket * 2 + b) << ":\n";
      for (int j = 0; j < kTadEntries; ++j) {
        const u32 lim = br.system_limit[j];
        if (lim & kTadNoMemory) continue;
        // The low 16 bits are read as a signed count of 256 MB steps: 0xFFF0 is -16, printed as
        // -4096 MB.
        const int nlb = int(int16_t(u16(br.negative_local_base[j] & 0xFFFF)));
        // Bits 17-16 of the limit are log2 of the way count, so a field of 2 prints "4 way(s)".
        os << "    TAD " << j << ": up to " << hex(((u64(lim & 0xFFFF) + 1) << 28) - 1, 12) << ", " << (1 << ((lim >> 16) & 3))
           << " way(s), local base " << nlb * 256 << " MB\n";
      }
      for (int mp = 0; mp < kMappers; ++mp) {
        const u32 mm = br.map_memory[mp];
        if (mm & kTadNoMemory) continue;
        // mapper_layout decodes the branch mode and the two mapper words; when `ok` is false,
        // `why` says why nothing decodes.
        const MapperLayout l = mapper_layout(br.mapping_mode, br.row_column[mp], br.dimm_rank_bank[mp]);
        os << "    mapper " << mp << ": addresses up to " << ((mm & 0xFFFF) + 1) << " GB, words " << hex(br.row_column[mp], 8)
           << " " << hex(br.dimm_rank_bank[mp], 8) << ", mode " << br.mapping_mode;
        if (l.ok) {
          // The mapper's size is 2^bits units of 64 bytes, so 24 bits print as "1 GB"; banks
          // combine both bank fields, so widths 2 and 1 give 8.
          os << ": " << size_text((1ull << l.bits) * 64) << ", rows " << l.row.width << " bits, columns "
             << l.column.width << " line bits, banks " << (1u << (l.bank.width + l.bank_low.width)) << ", rank bits "
             << l.rank.width << ", select bits " << l.select.width;
        } else {
          os << ": decodes nothing (" << l.why << ")";
        }
        std::string rows;
        for (int row = 0; row < 8; ++row) {
          // A row field of 0x1F means unused; otherwise bits 1-0 pick the mapper and the rest the
          // member, so 0x06 lists under mapper 2 as member 1.
          const u32 f = br.row_field(row);
          if (f != 0x1F && (f & 3) == u32(mp)) rows += " " + std::to_string(row) + "(member " + std::to_string(f >> 2) + ")";
        }
        os << "; rows" << (rows.empty() ? " none" : rows) << "\n";
      }
    }

  if (const Fabric* f = m.find_device<Fabric>())
    for (int h : f->desc().iohs) {
      os << "  I/O hub " << h << " DRAM decoder:";
      const HubDecoderRegisters& hub = d->hub(h);
      bool any = false;
      for (int e = 0; e < kHubDecoderSlots; ++e) {
        const auto& w = hub.words[e];
        // A hub entry counts only with bit 0 of word 0 set and bits 17-16 of word 0 non-zero.
        if (!(w[0] & 1) || !((w[0] >> 16) & 3)) continue;
        // Word 0 above bit 16 and all of word 1 form one 48-bit field of eight 6-bit node IDs.
        const u64 ids = u64(w[0] >> 16) | u64(w[1]) << 16;
        std::string nodes;
        for (int k = 0; k < 8; ++k) {
          const u32 id = u32(ids >> (6 * k)) & 0x3F;
          // In an ID, bits 5-2 are the socket and bit 1 the branch; when bit 3 of word 0 is set,
          // the branch follows the slot index instead. ID 0x0A gives S2.Br1.
          const int branch = (w[0] >> 3) & 1 ? (k & 1) : int((id >> 1) & 1);
          nodes += (k ? " " : "") + node_name(int(id >> 2) * 2 + branch);
        }
        // Base and limit are 25-bit counts of 64 MiB steps; the limit is inclusive, hence the + 1
        // before shifting and the - 1 after.
        os << "\n    entry " << e << ": " << hex(u64(w[2] & 0x1FFFFFF) << 26, 12) << "-"
           << hex(((u64(w[3] & 0x1FFFFFF) + 1) << 26) - 1, 12) << " -> " << nodes;
        any = true;
      }
      os << (any ? "\n" : " none\n");
      const DramDecoder::HubWindows w = d->hub_windows(h);
      os << "    TOLM " << hex(w.tolm_last) << ", TOHM " << hex(w.tohm_last) << " (last bytes), MMIO high base "
         << hex(w.mmio_high_base) << "\n";
    }
  os << checks_text(m, record, samples);
  return os.str();
}

u64 parse_probe_address(const std::string& text) {
  if (text.empty()) throw std::invalid_argument("empty address");
  // Only a leading "0x" or "0X" selects hex; a sign, spaces or any other character is rejected by
  // the digit loop.
  const bool is_hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = is_hex ? text.substr(2) : text;
  if (digits.empty()) throw std::invalid_argument("\"" + text + "\" has no digits");
  u64 v = 0;
  for (char ch : digits) {
    int x = -1;
    if (ch >= '0' && ch <= '9') x = ch - '0';
    else if (is_hex && ch >= 'a' && ch <= 'f') x = ch - 'a' + 10;
    else if (is_hex && ch >= 'A' && ch <= 'F') x = ch - 'A' + 10;
    if (x < 0)
      throw std::invalid_argument("\"" + text + "\" is not an address (hex with 0x, or decimal)");
    const u64 radix = is_hex ? 16 : 10;
    // The bound is checked before the multiply-add, so `v` never passes 2^48 - 1 and cannot wrap.
    // "0x1000000000000" (2^48) fails on its last digit, while "0xFFFFFFFFFFFF" is accepted.
    if (v > ((1ull << 48) - 1 - u64(x)) / radix)
      throw std::invalid_argument("\"" + text + "\" is beyond the 48-bit physical address space");
    v = v * radix + u64(x);
  }
  return v;
}

std::string format_probe(const Machine& m, u64 address) {
  std::ostringstream os;
  os << "  " << hex(address, 12) << ": ";
  const DramDecoder* d = m.find_device<DramDecoder>();
  if (!d) return os.str() + "this description has no memory decoders\n";
  const DecodeRegisters r = d->registers();
  const int s = shown_socket(m, r);
  // The probe starts from the same socket as the section's SAD listing.
  const DramDecoder::Probe p = d->probe(address, s);
  const Decoded& x = p.decoded;
  // A false Decoded means the address found no DRAM, and `why` gives the reason.
  if (!x) {
    os << "no DRAM from socket " << s << ": " << p.why << "\n";
  } else {
    const DramCell& c = x.cell;
    os << "socket " << int(c.socket) << " branch " << int(c.branch) << " DDR channel " << int(c.ddr_channel) << " slot "
       << int(c.slot) << " rank " << int(c.rank) << " bank " << int(c.bank) << " row " << hex(c.row) << " column line "
       << hex(c.column_line) << ", SMI channel " << int(c.smi_half) << " half, byte " << x.byte << "\n";
    os << "    via socket " << s << "'s SAD entry " << x.sad_entry << ", TAD entry " << x.tad_entry << ", mapper "
       << x.mapper << " line " << hex(u64(x.mapper_line)) << ", member " << x.member << " = row " << x.row_number
       << "\n";
    const SlotId slot{c.socket, c.branch, c.smi_half, c.ddr_channel, c.slot};
    os << "    DIMM " << slot.name() << ": ";
    // The DIMM type is printed only if the memory model exists and that slot holds a DIMM.
    if (const MemorySystem* mem = m.find_device<MemorySystem>(); mem && mem->desc().at(slot).present)
      os << mem->desc().at(slot).type;
    else
      os << "none";
    // An address can decode to a cell and still be marked not usable; the same `why` field then
    // explains it.
    os << (p.usable ? "" : " - not usable: " + p.why) << "\n";
  }
  // A negative hub target means I/O hub 0 has no DRAM entry covering the address.
  os << "    I/O hub 0 DRAM decoder: " << (p.hub_target < 0 ? std::string("no DRAM entry") : node_name(p.hub_target)) << "\n";
  return os.str();
}

}  // namespace sim
