/*
 * Turns a physical address into one DRAM cell by arithmetic on the register records, or into a
 * reason why it reaches none. decode_address picks an entry from the requesting socket's SAD and
 * takes a target node from it. decode_on_branch then runs that node's TAD, picks a DIMM mapper,
 * lays out the mapper's fields, finds the row and fills the cell. decode_mirror_copy reruns the
 * branch step on the mirror slave. addresses_of works the other way: it packs a cell's fields into
 * a mapper line, then keeps only the candidate addresses whose forward decode gives back the same
 * cell.
 */
#include "AddressDecode.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace sim {

namespace {

constexpr u64 k4Gb = 1ull << 32;
// 256 MB holds 2^28 / 2^6 = 2^22 lines of 64 bytes; the TAD's negative local base is counted in
// 256 MB units.
constexpr long long kLinesPer256Mb = 1ll << 22;

// A two-bit enable code adds an address bit only when it is 2, so codes 0, 1 and 3 count nothing.
bool enabled(u32 v, int lo) { return ((v >> lo) & 3) == 2; }

// Every argument is widened to unsigned long long, so format strings must use %llu or %llX;
// snprintf cuts text longer than the 160-byte buffer.
std::string fmt(const char* f, unsigned long long a, unsigned long long b = 0, unsigned long long c = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

bool tad_has_memory(u32 word) { return !(word & kTadNoMemory); }
u32 tad_value(u32 word) { return word & 0xFFFF; }
unsigned tad_ways(u32 word) { return (word >> 16) & 3; }
// The low 16 bits are read as signed, so a value of 0xFFFF gives -1 (that is, -2^22 lines).
long long tad_nlb(u32 word) { return static_cast<long long>(static_cast<int16_t>(word & 0xFFFF)); }

// A field of width 0 reads as 0.
u64 extract(u64 line, const MapperField& f) { return f.width ? (line >> f.offset) & ((1ull << f.width) - 1) : 0; }

}  // namespace

std::string DramCell::name() const {
  char buf[120];
  std::snprintf(buf, sizeof buf, "S%d.Br%d.Ch%d.Ddr%d.D%d.R%d bank %u row 0x%X col 0x%X", socket, branch, smi_half,
                ddr_channel, slot, rank, bank, row, column_line);
  return buf;
}

const char* decode_miss_name(DecodeMiss m) {
  switch (m) {
    // None is the hit case, so its name is the destination rather than a failure.
    case DecodeMiss::None: return "DRAM";
    case DecodeMiss::DecodeOff: return "DRAM decoding off";
    case DecodeMiss::NoSadEntry: return "no SAD entry";
    case DecodeMiss::NotDram: return "SAD entry not DRAM";
    case DecodeMiss::HubMmio: return "I/O hub MMIO";
    case DecodeMiss::BadTarget: return "SAD target is no socket";
    case DecodeMiss::NoTadEntry: return "no TAD entry";
    case DecodeMiss::NegativeLocal: return "negative local address";
    case DecodeMiss::NoMapper: return "no DIMM mapper";
    case DecodeMiss::MappingMode: return "unknown mapping mode";
    case DecodeMiss::BadMapper: return "mapper fields do not tile";
    case DecodeMiss::BeyondMapper: return "outside the mapper";
    case DecodeMiss::NoRow: return "no DIMM row for the member";
    case DecodeMiss::SpareCell: return "spare rank or DIMM";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

// Bit 0 is the parity of the even bits of targets together with the even bits of control's low
// byte, and bit 1 is the same for the odd bits; for example, targets 0x1 with control 0 gives 1.
u32 sad_parity(u32 targets, u32 control) {
  const u32 even = targets & 0x55555555u, odd = targets & 0xAAAAAAAAu;
  const u32 p0 = (std::popcount(even) + std::popcount(control & 0x55u)) & 1;
  const u32 p1 = (std::popcount(odd) + std::popcount(control & 0xAAu)) & 1;
  return p0 | p1 << 1;
}

MapperLayout mapper_layout(u32 mode, u32 rc, u32 drb) {
  MapperLayout l;
  // Only modes 0 and 1 have a walk order; for any other mode, ok stays false.
  if (mode > 1) {
    l.why = fmt("mapping mode %llu", mode);
    return l;
  }
  // walk: the order in which the mapper step hands out positions (mode 0:
  // select, rank, bank, column, row; mode 1: column first). A field with no
  // counted bits leaves the position where it was, so the next field shares
  // its start and lies above it.
  struct F {
    unsigned start, counted, base, walk;
    MapperField* out;
    const char* name;
  };
  // Bits 13:12 and 23:22 are the enable codes for rank bits 0 and 1. Code 2 takes the bit from the
  // line address, and code 3 fixes it at 1; for example, r0 = 2 and r1 = 3 gives one address bit
  // and rank_constant 2.
  const u32 r0 = (drb >> 12) & 3, r1 = (drb >> 22) & 3;
  l.rank0_from_address = r0 == 2;
  l.rank1_from_address = r1 == 2;
  l.rank_constant = static_cast<u8>((r0 == 3 ? 1 : 0) | (r1 == 3 ? 2 : 0));
  const unsigned bank_enables = enabled(drb, 18) + enabled(drb, 20);
  // Each field lists its start, its counted bits, its fixed base width (bank 1, column 8, row 14)
  // and its walk order. In mode 1, the extra bank bit becomes its own bank_low field at start 0
  // and walk 0, so it ranks lowest.
  F fields[] = {
      {drb & 0xF, static_cast<unsigned>(std::popcount((drb >> 5) & 7)), 0, mode == 0 ? 1u : 2u, &l.select,
       "select"},
      {(drb >> 8) & 0xF, unsigned(l.rank0_from_address) + unsigned(l.rank1_from_address), 0, mode == 0 ? 2u : 3u,
       &l.rank, "rank"},
      {0, mode == 1 ? 1u : 0u, 0, 0, &l.bank_low, "bank bit 0"},
      {(drb >> 14) & 0xF, mode == 0 ? 1 + bank_enables : bank_enables, 1, 4, &l.bank, "bank"},
      {(rc >> 8) & 0xF, unsigned(enabled(rc, 14) + enabled(rc, 16)), 8, mode == 0 ? 5u : 1u, &l.column, "column"},
      {rc & 0xF, unsigned(enabled(rc, 4) + enabled(rc, 6)), 14, 6, &l.row, "row"},
  };
  // A field's offset: its start plus the uncounted base widths of every
  // field below it: one that starts lower, or starts at the same position
  // earlier in the walk. With a member count that is not a power of two
  // (bit 4) the select field is the topmost, whatever its start says.
  const bool select_on_top = (drb & 0x10) != 0;
  unsigned top = 0;
  for (F& f : fields) {
    if (select_on_top && f.out == &l.select) continue;
    unsigned below = 0;
    for (const F& g : fields)
      if ((g.start < f.start || (g.start == f.start && g.walk < f.walk)) && !(select_on_top && g.out == &l.select))
        below += g.base;
    // The width is the counted bits plus the base, so a field with no enabled bits still keeps its
    // base width.
    f.out->offset = f.start + below;
    f.out->width = f.counted + f.base;
    top = std::max(top, f.out->offset + f.out->width);
  }
  // Placed on top, select takes only its counted bits and begins where the highest other field
  // ends.
  if (select_on_top) {
    l.select.offset = top;
    l.select.width = fields[0].counted;
  }
  // The fields must tile bits [0, n) of the line address.
  std::vector<const F*> used;
  for (const F& f : fields)
    if (f.out->width) used.push_back(&f);
  // Zero-width fields are left out, so they can share any offset; the rest must follow one another
  // from bit 0. For example, bank at 0 width 3, column at 3 width 10 and row at 13 width 16 gives
  // bits = 29.
  std::sort(used.begin(), used.end(), [](const F* a, const F* b) { return a->out->offset < b->out->offset; });
  unsigned next = 0;
  for (const F* f : used) {
    if (f->out->offset != next) {
      l.why = std::string("the ") + f->name + " field starts at line bit " + std::to_string(f->out->offset) +
              ", expected " + std::to_string(next);
      return l;
    }
    next += f->out->width;
  }
  // A layout wider than 40 line bits is refused even when it tiles.
  if (next > 40) {
    l.why = "the fields span " + std::to_string(next) + " line bits";
    return l;
  }
  l.bits = next;
  l.ok = true;
  return l;
}

long long mapper_first_line(const DecodeRegisters& r, int socket, int b, int m, int sad_node) {
  const BranchRegisters& br = r.of(socket, b);
  int prev = -1;
  for (int i = 0; i < m && i < kMapMemoryEntries; ++i)
    if (tad_has_memory(br.map_memory[i])) prev = i;
  if (prev < 0) return 0;
  // MapMemory limits are in GB, so a previous limit of 3 puts a0 at 4 GB.
  const u64 a0 = (u64(tad_value(br.map_memory[prev])) + 1) << 30;
  // The lowest address above the previous mapper's limit that the branch's
  // own socket sends to this branch: the SAD decides which lines of an
  // interleaved range are the branch's.
  u64 first = ~u64(0);
  // A sad_node of -1 means the branch's own node; otherwise it is split into socket and branch.
  const int sad_socket = sad_node >= 0 ? sad_node >> 1 : socket;
  const int sad_branch = sad_node >= 0 ? sad_node & 1 : b;
  const SadRegisters& sad = r.sad[sad_socket];
  u64 entry_base = 0;
  for (int e = 0; e < kSadEntries && first == ~u64(0); ++e) {
    const u64 end = (u64(sad.limit[e] & 0xFFFF) + 1) << 28;
    const u64 base = entry_base;
    entry_base = std::max(entry_base, end);
    // Each entry's base is the highest end seen so far. Only DRAM entries (type 0) that end above
    // a0 are searched.
    if (end <= base || end <= a0 || (sad.control[e] & 7) != 0) continue;
    const u64 line0 = std::max(a0, base) >> 6;
    const bool hemisphere = (sad.control[e] & 0x10) != 0;
    for (u32 k = 0; k < 8; ++k) {
      const u32 t = (sad.targets[e] >> (4 * k)) & 0xF;
      const int tb = hemisphere ? int(k & 1) : int(t & 1);
      if (int(t >> 1) != sad_socket || tb != sad_branch) continue;
      // This is the first line at or after line0 whose low three bits equal k. For line0 = 13 and
      // k = 2, the result is 13 + ((2 - 13) & 7) = 13 + 5 = 18, and 18 & 7 = 2.
      const u64 line = line0 + ((k - line0) & 7);
      if (line < (end >> 6)) first = std::min(first, line << 6);
    }
  }
  u64 next_base = 0;  // 256 MB units
  for (int j = 0; j < kTadEntries; ++j) {
    const u32 lim = br.system_limit[j];
    if (!tad_has_memory(lim)) continue;
    const u64 base = next_base;
    next_base = u64(tad_value(lim)) + 1;
    if (tad_value(lim) < (a0 >> 28)) continue;
    // With no SAD line found, the address falls back to a0 or the TAD entry's base, whichever is
    // higher.
    u64 a = first != ~u64(0) ? first : std::max(a0, base << 28);
    if (tad_value(lim) < (a >> 28)) continue;
    // An address inside [tolm, 4 GB) is moved up to 4 GB.
    if (r.tolm && a >= r.tolm && a < k4Gb) a = k4Gb;  // the hole below 4 GB holds no DRAM
    // This is the same local-line formula decode_on_branch uses, so both sides agree on where a
    // mapper begins.
    return static_cast<long long>((a >> 6) >> tad_ways(lim)) + tad_nlb(br.negative_local_base[j]) * kLinesPer256Mb;
  }
  return 0;
}

namespace {
// Declared here because decode_address calls it before its definition below.
Decoded decode_on_branch(const DecodeRegisters& r, int s, int b, u64 address, int sad_node, Decoded d);
}  // namespace

Decoded decode_address(const DecodeRegisters& r, int socket, u64 address) {
  Decoded d;
  // Each miss records the reason and returns a copy of d, keeping whatever entry numbers were
  // already filled in.
  auto miss = [&d](DecodeMiss m, std::string why) {
    d.miss = m;
    d.why = std::move(why);
    return d;
  };
  if (socket < 0 || socket > 3) return miss(DecodeMiss::NoSadEntry, "no such socket");
  const SadRegisters& sad = r.sad[socket];
  if (!sad.dram_enabled) return miss(DecodeMiss::DecodeOff, "0x40E0 bit 20 is clear");
  const u64 unit = address >> 28;
  int e = 0;
  while (e < kSadEntries && unit > sad.limit[e]) ++e;
  // The message reports the limit of entry 19, the last entry.
  if (e == kSadEntries) return miss(DecodeMiss::NoSadEntry, fmt("address above every SAD limit (last 0x%llX)", sad.limit[19]));
  d.sad_entry = e;
  const u32 ctl = sad.control[e], type = ctl & 7;
  if (type == 1) return miss(DecodeMiss::HubMmio, fmt("SAD entry %llu is I/O hub MMIO", e));
  if (type != 0) return miss(DecodeMiss::NotDram, fmt("SAD entry %llu has type %llu", e, type));
  // Address bits 8:6 pick one of eight 4-bit target slots; for example, address 0x1C0 gives slot
  // 7, which is bits 31:28. Bit 0 of the target is the branch and the rest is the socket.
  const unsigned k = (address >> 6) & 7;
  const u32 t = (sad.targets[e] >> (4 * k)) & 0xF;
  const int s = static_cast<int>(t >> 1);
  if (s > 3) return miss(DecodeMiss::BadTarget, fmt("SAD entry %llu slot %llu targets node 0x%llX", e, k, t));
  const int b = (ctl & 0x10) ? int(k & 1) : int(t & 1);  // hemisphere: the slot picks the branch
  // The node chosen by the SAD is passed as sad_node, so mapper_first_line counts the lines this
  // SAD sends there.
  return decode_on_branch(r, s, b, address, s << 1 | b, d);
}

namespace {

// Steps 2 to 5 of the decode on branch (s, b), for an address the SAD
// sends to node sad_node (the branch itself, or a mirror slave's master).
Decoded decode_on_branch(const DecodeRegisters& r, int s, int b, u64 address, int sad_node, Decoded d) {
  auto miss = [&d](DecodeMiss m, std::string why) {
    d.miss = m;
    d.why = std::move(why);
    return d;
  };
  const u64 unit = address >> 28;
  const BranchRegisters& br = r.of(s, b);
  int j = 0;
  while (j < kTadEntries && (!tad_has_memory(br.system_limit[j]) || unit > tad_value(br.system_limit[j]))) ++j;
  if (j == kTadEntries)
    return miss(DecodeMiss::NoTadEntry, fmt("no TAD entry of S%llu.Br%llu covers 0x%llX", s, b, address));
  d.tad_entry = j;
  const unsigned w = tad_ways(br.system_limit[j]);
  // The address line is shifted down by the ways code, and then the entry's signed base of 256 MB
  // steps is added.
  const long long line = static_cast<long long>((address >> 6) >> w) + tad_nlb(br.negative_local_base[j]) * kLinesPer256Mb;
  d.local_line = line;
  if (line < 0) return miss(DecodeMiss::NegativeLocal, fmt("TAD entry %llu gives local line -0x%llX", j, -line));
  const u64 gb = address >> 30;
  int m = 0;
  while (m < kMapMemoryEntries && (!tad_has_memory(br.map_memory[m]) || gb > tad_value(br.map_memory[m]))) ++m;
  if (m == kMapMemoryEntries) return miss(DecodeMiss::NoMapper, fmt("no mapper of S%llu.Br%llu covers GB %llu", s, b, gb));
  d.mapper = m;
  if (br.mapping_mode > 1) return miss(DecodeMiss::MappingMode, fmt("0x2A40 holds mapping mode %llu", br.mapping_mode));
  const MapperLayout l = mapper_layout(br.mapping_mode, br.row_column[m], br.dimm_rank_bank[m]);
  if (!l.ok) return miss(DecodeMiss::BadMapper, "mapper " + std::to_string(m) + ": " + l.why);
  const long long ml = line - mapper_first_line(r, s, b, m, sad_node);
  d.mapper_line = ml;
  // The mapper line has to fit in the layout's 2^bits lines.
  if (ml < 0 || static_cast<u64>(ml) >> l.bits)
    return miss(DecodeMiss::BeyondMapper, fmt("mapper %llu line 0x%llX outside its 2^%llu lines", m, u64(ml), l.bits));
  const u64 x = static_cast<u64>(ml);
  const int member = static_cast<int>(extract(x, l.select));
  d.member = member;
  int row = 0;
  while (row < 8 && br.row_field(row) != (u32(member) << 2 | u32(m))) ++row;
  if (row == 8) return miss(DecodeMiss::NoRow, fmt("no row field holds member %llu of mapper %llu", member, m));
  d.row_number = row;
  u32 rank = l.rank_constant;
  const u64 rv = extract(x, l.rank);
  if (l.rank0_from_address) rank |= rv & 1;
  // When only rank bit 1 comes from the address, the single extracted bit is bit 0 of rv, and it
  // is moved up to bit 1.
  if (l.rank1_from_address) rank |= (l.rank0_from_address ? (rv >> 1) & 1 : rv & 1) << 1;
  DramCell& c = d.cell;
  c.socket = static_cast<u8>(s);
  c.branch = static_cast<u8>(b);
  // Bit 0 of the row number is the DDR channel, and the higher bits are the slot.
  c.ddr_channel = static_cast<u8>(row & 1);
  c.slot = static_cast<u8>(row >> 1);
  c.rank = static_cast<u8>(rank);
  c.bank = static_cast<u8>(extract(x, l.bank_low) | extract(x, l.bank) << l.bank_low.width);
  c.row = static_cast<u32>(extract(x, l.row));
  c.column_line = static_cast<u32>(extract(x, l.column));
  // Address bit 5 picks the SMI half, and bits 4:0 are the byte inside it.
  c.smi_half = static_cast<u8>((address >> 5) & 1);
  d.byte = static_cast<u32>(address & 31);
  // The spare check comes after the cell is filled in, so the miss still reports which cell was
  // hit.
  if (br.is_spare(row, int(rank)))
    return miss(DecodeMiss::SpareCell, fmt("row %llu rank %llu of S%llu is the spare", row, rank, s) +
                                           ".Br" + std::to_string(b) + " (0x28BC)");
  return d;
}

}  // namespace

// Only a successful master decode on a mirror master with a valid partner is mirrored. The fresh
// Decoded keeps only the SAD entry, and the master's node is given as sad_node.
std::optional<Decoded> decode_mirror_copy(const DecodeRegisters& r, const Decoded& master, u64 address) {
  if (!master) return std::nullopt;
  const BranchRegisters& br = r.of(master.cell.socket, master.cell.branch);
  if (!br.mirror_master()) return std::nullopt;
  const int slave = br.mirror_slave_node();
  if (slave < 0) return std::nullopt;
  Decoded d;
  d.sad_entry = master.sad_entry;
  return decode_on_branch(r, slave >> 1, slave & 1, address, master.cell.socket << 1 | master.cell.branch, d);
}

// Hub limits are in 64 MB units. Word 0 bit 0 marks an entry valid, and words 2 and 3 hold its
// base and limit.
int hub_dram_target(const HubDecoderRegisters& hub, u64 address) {
  const u64 unit = address >> 26;
  for (int e = 0; e < kHubDramEntries; ++e) {
    const auto& w = hub.words[e];
    if (!(w[0] & 1) || !((w[0] >> 16) & 3)) continue;  // invalid, or an I/O hub (peer) target
    if (unit < (w[2] & 0x1FFFFFF) || unit > (w[3] & 0x1FFFFFF)) continue;
    const unsigned k = (address >> 6) & 7;
    // The targets pack six bits per slot, starting at word 0 bit 16 and running into word 1. Bits
    // 3:2 of a target are the socket and bit 1 is the branch, unless word 0 bit 3 lets the slot
    // pick the branch.
    const u64 packed = ((u64(w[1]) << 32) | w[0]) >> 16;
    const u32 t = (packed >> (6 * k)) & 0x3F;
    const int socket = static_cast<int>(t >> 2) & 3;
    const int b = (w[0] & 8) ? int(k & 1) : int((t >> 1) & 1);
    return socket << 1 | b;
  }
  return -1;
}

std::vector<u64> addresses_of(const DecodeRegisters& r, int socket, const DramCell& cell, size_t limit) {
  std::vector<u64> out;
  const BranchRegisters& br = r.of(cell.socket, cell.branch);
  const int row = cell.ddr_channel + 2 * cell.slot;
  const u32 field = br.row_field(row);
  // A field of 0x1F means the row is mapped to no mapper.
  if (field == 0x1F) return out;
  const int m = static_cast<int>(field & 3), member = static_cast<int>(field >> 2);
  if (!tad_has_memory(br.map_memory[m])) return out;
  const MapperLayout l = mapper_layout(br.mapping_mode, br.row_column[m], br.dimm_rank_bank[m]);
  if (!l.ok) return out;
  // A value wider than its field is refused, and a field of width 0 accepts only 0.
  auto put = [](u64& x, const MapperField& f, u64 v) {
    if (f.width == 0) return v == 0;
    if (v >> f.width) return false;
    x |= v << f.offset;
    return true;
  };
  u64 x = 0;
  u64 rank_bits = 0;
  // Rank bits that the layout fixes at 1 must also be set in the cell's rank.
  if ((cell.rank & l.rank_constant) != l.rank_constant) return out;
  if (l.rank0_from_address) rank_bits = cell.rank & 1;
  if (l.rank1_from_address) rank_bits |= u64((cell.rank >> 1) & 1) << (l.rank0_from_address ? 1 : 0);
  const u64 bank_high = cell.bank >> l.bank_low.width;
  if (!put(x, l.select, u64(member)) || !put(x, l.rank, rank_bits) ||
      !put(x, l.bank_low, l.bank_low.width ? cell.bank & 1 : 0) || !put(x, l.bank, bank_high) ||
      !put(x, l.column, cell.column_line) || !put(x, l.row, cell.row))
    return out;
  // No sad_node is given, so the first line counts the lines the SAD sends to the cell's own
  // branch.
  const long long line = static_cast<long long>(x) + mapper_first_line(r, cell.socket, cell.branch, m);
  for (int j = 0; j < kTadEntries && out.size() < limit; ++j) {
    if (!tad_has_memory(br.system_limit[j])) continue;
    const unsigned w = tad_ways(br.system_limit[j]);
    // This inverts the TAD: for each entry, the address lines are (q << w) + i for each of the 2^w
    // ways.
    const long long q = line - tad_nlb(br.negative_local_base[j]) * kLinesPer256Mb;
    if (q < 0) continue;
    for (u64 i = 0; i < (1ull << w) && out.size() < limit; ++i) {
      const u64 a = ((u64(q) << w) + i) << 6 | u64(cell.smi_half) << 5;
      const Decoded d = decode_address(r, socket, a);
      // The forward decode drops candidates from the wrong TAD entry or way, and addresses already
      // found are not added again.
      if (d && d.cell == cell && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace sim
