/*
 * Derives what the memory map should be and checks the decoders, hubs and copied-out records
 * against it. expected_memory_map builds per-node truth from the description, and
 * apply_ras_registers then applies the spare and mirror registers to it. map_scene gathers the
 * decoder registers, the hub windows and, if mode 1 returned, the copied-out memory map, and it
 * must run before any check. Every check first asks map_not_applicable and returns only that
 * reason if it gives one. The address space is cut into pieces of 256 MB chunks inside which the
 * decode stays uniform; each piece yields runs of local mapper lines. The structural checks decode
 * sample addresses from those runs, and the data checks write patterns through the DramDecoder and
 * read them back.
 */
#include "MapChecks.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <unordered_map>

#include "model/devices/SystemMemory.h"
#include "model/fabric/Fabric.h"
#include "model/memory/MemorySystem.h"
#include "model/memory/SpdDecode.h"

namespace sim {

// ------------------------------------------------------------------ truth

u32 MapTruth::usable_gb() const {
  // Sums the usable 256 MB units of working nodes and truncates to whole GB: 10 units give 2 GB.
  u32 total = 0;
  for (const MapNodeTruth& n : nodes)
    if (n.working) total += n.usable_256m();
  return total / 4;
}

// Memory below TOLM is whichever is less, the usable total or TOLM itself.
u64 MapTruth::low_top() const { return std::min<u64>(u64(usable_gb()) * kGiB, tolm); }

u64 MapTruth::tohm() const {
  // Memory at or above TOLM is moved above 4 GB: 6 GB usable with TOLM at 3 GB gives a TOHM of 6 +
  // 4 - 3 = 7 GB. Less memory than TOLM leaves TOHM at the usable total.
  const u64 top = u64(usable_gb()) * kGiB;
  return top >= tolm ? top + k4GiB - tolm : top;
}

MapTruth expected_memory_map(const MemoryDesc& desc, const std::vector<int>& sockets, u64 tolm,
                             const DiscoveryOptions& options) {
  MapTruth t;
  t.tolm = tolm;
  for (int s : sockets)
    for (int b = 0; b < 2; ++b) {
      const BranchExpect e = expected_branch(desc, s, b, options);
      // Nodes are indexed socket x 2 + branch; at() throws for a socket outside the node array.
      MapNodeTruth& n = t.nodes.at(s * 2 + b);
      // A branch with a nonzero expected status contributes nothing and stays not working.
      if (e.status != 0) continue;
      for (int r = 0; r < 4; ++r)
        if (e.rows[r].outcome == RowExpect::Outcome::Used) {
          n.row_used[r] = true;
          n.row_ranks[r] = e.rows[r].ranks;
          n.row_rank_size[r] = e.rows[r].rank_size;
          n.size_256m += u32(e.rows[r].ranks * e.rows[r].rank_size);
          // A node is working as soon as one of its rows is used; its size is the sum of ranks x
          // rank size over the used rows.
          n.working = true;
        }
    }
  return t;
}

void apply_ras_registers(MapTruth& t, const DecodeRegisters& regs, std::vector<std::string>& problems) {
  for (int node = 0; node < 8; ++node) {
    const BranchRegisters& br = regs.branch[node];
    MapNodeTruth& n = t.nodes[node];
    const std::string name = "S" + std::to_string(node >> 1) + ".Br" + std::to_string(node & 1);
    if (br.spare_on()) {
      const int row = br.spare_row();
      // The spare must name one of rows 0-3 that is used on a working node.
      if (!n.working || row > 3 || !n.row_used[row]) {
        problems.push_back(name + ": the spare (0x28BC) names row " + std::to_string(row) + ", not a usable pair");
      } else if (br.spare_by_rank() && br.spare_rank() >= n.row_ranks[row]) {
        problems.push_back(name + ": the spare names rank " + std::to_string(br.spare_rank()) + " of row " +
                           std::to_string(row) + ", which has " + std::to_string(n.row_ranks[row]) + " rank(s)");
      } else {
        const int ranks = n.row_ranks[row], rs = n.row_rank_size[row];
        // A spare rank leaves its row's other half mapped; a quad-rank row
        // loses the rank beside the spare as well; one rank is the row.
        n.spare_out_256m = u32(!br.spare_by_rank() || ranks == 1 ? ranks * rs : ranks == 2 ? rs : ranks * rs / 2);
      }
    }
    if (br.mirror_master()) {
      const int slave = br.mirror_slave_node();
      const BranchRegisters* sb = slave >= 0 ? &regs.branch[slave] : nullptr;
      // The id a slave must hold: socket << 2 | branch << 1 | 1, so node 3 (S1.Br1) is 7.
      const u32 master_id = u32((node >> 1) << 2 | (node & 1) << 1 | 1);
      // The slave must differ from the master, have bit 0x4000 set, and name this master in its
      // low 5 bits.
      if (!sb || slave == node || !(sb->mirror_control & 0x4000) || (sb->mirror_control & 0x1F) != master_id) {
        problems.push_back(name + ": mirror master (0x206C " + std::to_string(br.mirror_control) +
                           ") whose slave does not name it back");
      } else if (!t.nodes[slave].working || t.nodes[slave].size_256m < n.size_256m) {
        problems.push_back(name + ": mirrored to S" + std::to_string(slave >> 1) + ".Br" + std::to_string(slave & 1) +
                           ", which holds less memory or none");
      } else {
        t.nodes[slave].mirror_slave = true;
      }
    }
  }
}

// ------------------------------------------------------------------ the scene

namespace {
SlotId dimm_of(const DramCell& c) { return SlotId{c.socket, c.branch, c.smi_half, c.ddr_channel, c.slot}; }
}  // namespace

// The reading socket is the first platform socket with DRAM decoding on. With no decoder, or none
// enabled, every byte comes from SystemMemory, or reads 0xFF if there is none.
std::vector<u8> physical_bytes(const Machine& m, u32 address, u32 length) {
  std::vector<u8> bytes(length);
  const DramDecoder* d = m.find_device<DramDecoder>();
  int socket = -1;
  DecodeRegisters r;
  if (d && d->enabled()) {
    r = d->registers();
    for (const ProcessorDesc& p : m.platform().sockets)
      if (r.sad[p.socket].dram_enabled) {
        socket = p.socket;
        break;
      }
  }
  const SystemMemory* mem = m.find_device<SystemMemory>();
  for (u32 i = 0; i < length;) {
    const u64 a = u64(address) + i;
    // [1 MiB, TOLM) is DRAM once the reading socket decodes it.
    if (socket >= 0 && a >= 0x100000 && d->claims(socket, a)) {
      const Decoded x = decode_address(r, socket, a);
      if (!x) {
        // An address that claims DRAM but decodes to no cell reads 0xFF, one byte at a time.
        bytes[i++] = 0xFF;
        continue;
      }
      // As a processor reads it: a dead mirror master answers from its slave.
      DramCell from = x.cell;
      u32 byte = x.byte;
      // The slave copy replaces the cell only when the mirror decode exists and succeeded;
      // otherwise the dead master's cell is read.
      if (d->dimm_dead(dimm_of(x.cell)))
        if (const std::optional<Decoded> copy = decode_mirror_copy(r, x, a); copy && *copy) {
          from = copy->cell;
          byte = copy->byte;
        }
      const std::array<u8, 32> cell = d->cell_bytes(from);
      // Copies from the decoded byte to the end of the 32-byte cell, then decodes again: a start
      // at byte 24 yields 8 bytes before the next decode.
      for (u32 k = byte; k < 32 && i < length; ++k) bytes[i++] = cell[k];
      continue;
    }
    bytes[i] = mem ? mem->peek(u32(a)) : 0xFF;
    ++i;
  }
  return bytes;
}

SystemMemoryBytes SystemMemoryBytes::read(const Machine& m) {
  return SystemMemoryBytes(physical_bytes(m, kAddress, kSize));
}

MapScene map_scene(const Machine& m, bool mode1_returned, const DiscoveryOptions& options) {
  MapScene scene;
  scene.decoder = m.find_device<DramDecoder>();
  for (const ProcessorDesc& p : m.platform().sockets) scene.sockets.push_back(p.socket);
  // Without a decoder, the scene holds only the socket list, and map_not_applicable will reject
  // it.
  if (!scene.decoder) return scene;
  scene.regs = scene.decoder->registers();
  if (const MemorySystem* memory = m.find_device<MemorySystem>()) {
    scene.desc = &memory->desc();
    // The truth is built only when a MemorySystem exists, using the TOLM the decoder registers
    // hold.
    scene.truth = expected_memory_map(memory->desc(), scene.sockets, scene.regs.tolm, options);
  }
  if (const Fabric* f = m.find_device<Fabric>())
    for (int h : f->desc().iohs) {
      HubView v;
      v.position = h;
      v.decoder = &scene.decoder->hub(h);
      const DramDecoder::HubWindows w = scene.decoder->hub_windows(h);
      // The hub windows keep bits 31-26, that is 64 MB granularity, with TOHM's upper half taken
      // separately.
      v.tolm = u32(w.tolm_last) & 0xFC000000;
      v.tohm_low = u32(w.tohm_last) & 0xFC000000;
      v.tohm_high = u32(w.tohm_last >> 32);
      v.mmio_high_base = w.mmio_high_base;
      scene.hubs.push_back(v);
    }
  // The copied-out map and the branch statuses are read only when mode 1 returned; otherwise smap
  // stays empty.
  if (mode1_returned) {
    scene.smap = SystemMemoryBytes::read(m);
    // A branch that fails after discovery (no DDR clock for the processor's
    // ratio, training) holds no memory; whether its status is right is the
    // DIMM checks' and the rows' business.
    using L = DiscoveryListBytes;
    const DiscoveryListBytes list = DiscoveryListBytes::read(m);
    // Bounded by the list's hub count and by kMaxHubs, whichever is smaller.
    for (int h = 0; h < std::min(list.num_hubs(), int(L::kMaxHubs)); ++h) {
      const int socket = list.byte(list.hub(h) + L::kHubId);
      for (int b = 0; b < 2 && b < list.byte(list.hub(h) + L::kNumOfBr); ++b) {
        // By position: a record the driver disabled is zeroed, its branch
        // id with it, and keeps only its status.
        const u32 br = list.branch(h, b);
        // A branch whose record reports a nonzero status is reset to an empty, non-working node;
        // hub ids of 4 or more are ignored.
        if (socket < 4 && list.dword(br + L::kStatus) != 0) scene.truth.nodes[socket * 2 + b] = {};
      }
    }
  }
  // Runs after the reset above, so spare and mirror registers naming a cleared node are reported.
  apply_ras_registers(scene.truth, scene.regs, scene.ras_problems);
  return scene;
}

std::string map_not_applicable(const MapScene& scene) {
  // Returns the first reason that applies, in this order; an empty string means the checks can
  // run.
  if (!scene.decoder || !scene.desc) return "this description has no memory decoders";
  if (!scene.smap) return "mode 1 did not return: no memory map was copied out";
  if (scene.truth.usable_gb() == 0) return "no memory: no branch has a usable DIMM pair";
  bool on = false;
  for (int s : scene.sockets) on |= scene.regs.sad[s].dram_enabled;
  if (!on) return "the map is not programmed: DRAM decoding is off on every socket";
  return {};
}

namespace {

// Lowercase 64-bit hex with no padding, unlike the helpers of the other checks.
std::string hex(u64 v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

std::string node_name(int node) { return "S" + std::to_string(node >> 1) + ".Br" + std::to_string(node & 1); }

// Collects differences, keeping the first few.
struct Problems {
  // Held by reference, so a Problems must not outlive the result it fills.
  MapCheckResult& r;
  // Beyond eight kept lines, only a count is kept, which map_problems prints as "... and N more".
  static constexpr size_t kKept = 8;
  void add(const std::string& s) {
    if (r.problems.size() < kKept)
      r.problems.push_back(s);
    else
      ++r.more;
  }
};

// The SAD entry type is the low 3 bits of its control word; type 0 is treated as DRAM throughout.
int sad_type(const SadRegisters& s, int e) { return int(s.control[e] & 7); }

// The geometry of every installed DIMM, from its SPD (the truth).
struct Geometry {
  // Absent slots keep a default decoded SPD and are recognised through present only.
  std::array<SpdDecoded, kMemSlotCount> slot{};
  std::array<bool, kMemSlotCount> present{};
  explicit Geometry(const MemoryDesc& d) {
    for (int i = 0; i < kMemSlotCount; ++i) {
      present[i] = d.slots[i].present;
      if (present[i]) slot[i] = decode_spd(d.slots[i].spd);
    }
  }
};

// Whether a decoded cell lies in a usable pair of a working branch, inside
// the DIMM's true geometry; the reason when not.
std::string cell_fault(const MapScene& sc, const Geometry& g, const Decoded& x) {
  const DramCell& c = x.cell;
  const int node = c.socket * 2 + c.branch;
  // The row number combines the channel and the slot: channel 1 and slot 1 give row 3.
  if (!sc.truth.nodes[node].working) return node_name(node) + " is not a working branch";
  const int row = c.ddr_channel + 2 * c.slot;
  if (!sc.truth.nodes[node].row_used[row]) return node_name(node) + " row " + std::to_string(row) + " is not a usable pair";
  // A cell spans both SMI halves, so the DIMMs on both halves must exist and contain it.
  for (int smi = 0; smi < 2; ++smi) {
    const int i = SlotId{c.socket, c.branch, smi, c.ddr_channel, c.slot}.index();
    if (!g.present[i]) return "no DIMM at " + SlotId::from_index(i).name();
    const SpdDecoded& t = g.slot[i];
    // Column lines are the columns less two bits: 10 column bits give 256 lines, and fewer than 2
    // bits give none.
    const u32 col_lines = t.columns >= 2 ? 1u << (t.columns - 2) : 0;
    if (c.rank >= t.ranks || c.bank >= t.banks || c.row >= (1ull << t.rows) || c.column_line >= col_lines)
      return "outside the true geometry of " + SlotId::from_index(i).name();
  }
  return {};
}

u64 cell_key(const DramCell& c) {
  // Packs the cell into one key; the SMI half is not part of it, and row and column line keep 24
  // bits each.
  return u64(c.socket) << 58 | u64(c.branch) << 57 | u64(c.ddr_channel) << 56 | u64(c.slot) << 55 |
         u64(c.rank) << 52 | u64(c.bank) << 48 | u64(c.row & 0xFFFFFF) << 24 | u64(c.column_line & 0xFFFFFF);
}

// A run of local lines of one branch's mapper that one decode piece reaches:
// lines [lo, hi) of mapper `mapper` of `node`, from the piece at `base`
// where line lo + stride x i + j is slot slot_of[j] of the i-th group of
// eight lines.
struct LineRun {
  int node = -1, mapper = -1;
  long long lo = 0, hi = 0;
  u64 base = 0;
  int stride = 1;
  std::array<int, 8> slot_of{};
  u64 address(long long line) const {
    const long long off = line - lo;
    return base + 64 * (8 * u64(off / stride) + u64(slot_of[off % stride]));
  }
};

struct Piece {
  u64 base = 0, end = 0;  // bytes
  bool dram = false;      // the truth says DRAM here
};

// The decode pieces of socket s: ranges of 256 MB chunks inside which the
// SAD entry and every branch's TAD entry and mapper stay the same, so that
// each slot's lines are an arithmetic progression of local lines.
std::vector<Piece> pieces_of(const MapScene& sc, int s) {
  // Cuts are in 256 MB chunks: 0, 4 GB (16) and 0x10000 as the upper bound; cut() drops anything
  // above it.
  std::set<u64> cuts = {0, 16, 0x10000};
  auto cut = [&](u64 c) {
    if (c <= 0x10000) cuts.insert(c);
  };
  // Limits are inclusive, so the next chunk after a limit starts a piece.
  for (int e = 0; e < kSadEntries; ++e) cut(u64(sc.regs.sad[s].limit[e] & 0xFFFF) + 1);
  for (const BranchRegisters& b : sc.regs.branch) {
    for (int j = 0; j < kTadEntries; ++j)
      if (!(b.system_limit[j] & kTadNoMemory)) cut(u64(b.system_limit[j] & 0xFFFF) + 1);
    for (int m = 0; m < kMapMemoryEntries; ++m)
      if (!(b.map_memory[m] & kTadNoMemory)) cut((u64(b.map_memory[m] & 0xFFFF) + 1) * 4);
  }
  // TOLM, the top of low memory and TOHM also cut, so each piece is wholly DRAM or wholly not by
  // the truth.
  cut(sc.truth.tolm >> 28);
  cut(sc.truth.low_top() >> 28);
  cut(sc.truth.tohm() >> 28);
  std::vector<Piece> out;
  for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it) {
    Piece p;
    p.base = *it << 28;
    p.end = *std::next(it) << 28;
    p.dram = sc.truth.dram(p.base);
    out.push_back(p);
  }
  return out;
}

// The local-line runs of one socket's pieces; coverage and shape problems go to (b)/(c).
std::vector<LineRun> line_runs(const MapScene& sc, const Geometry& g, int s, Problems& b, Problems& c,
                               u64& dram_bytes) {
  std::vector<LineRun> runs;
  for (const Piece& p : pieces_of(sc, s)) {
    // Each 512-byte group holds one line of each of the eight slots; a 256 MB piece has 524288
    // groups.
    const u64 groups = (p.end - p.base) / 512;  // lines of each slot
    struct Slot {
      Decoded first;
      long long stride = 0;
    };
    std::map<std::pair<int, int>, std::vector<std::pair<long long, int>>> by_mapper;  // (node, mapper) -> (start, slot)
    std::map<std::pair<int, int>, long long> stride_of;
    bool reported = false;
    // Only the first group is decoded per slot; the rest of the run is inferred from the next and
    // last groups.
    for (int k = 0; k < 8; ++k) {
      const u64 a = p.base + 64 * u64(k);
      const Decoded x = decode_address(sc.regs, s, a);
      // Outside the truth's DRAM, a slot must decode to nothing; one report per piece is enough.
      if (!p.dram) {
        if (x && !reported) {
          b.add("socket " + std::to_string(s) + ": " + hex(a) + " (piece " + hex(p.base) + "-" + hex(p.end - 1) +
                ") decodes to DRAM " + x.cell.name() + " outside [0, TOLM) and [4 GB, TOHM)");
          reported = true;
        }
        continue;
      }
      if (!x) {
        if (!reported)
          b.add("socket " + std::to_string(s) + ": " + hex(a) + " decodes to no DRAM: " + decode_miss_name(x.miss) +
                ": " + x.why);
        reported = true;
        continue;
      }
      const int node = x.cell.socket * 2 + x.cell.branch;
      long long stride = 8;
      // A one-group piece keeps stride 8 without probing further.
      if (groups > 1) {
        const Decoded next = decode_address(sc.regs, s, a + 512);
        const Decoded last = decode_address(sc.regs, s, a + 512 * (groups - 1));
        stride = next.mapper_line - x.mapper_line;
        const bool same = next && last && next.cell.socket == x.cell.socket && next.cell.branch == x.cell.branch &&
                          last.cell.socket == x.cell.socket && last.cell.branch == x.cell.branch &&
                          next.mapper == x.mapper && last.mapper == x.mapper;
        if (!same || (stride != 1 && stride != 2 && stride != 4 && stride != 8) ||
            last.mapper_line != x.mapper_line + stride * (long long)(groups - 1)) {
          if (!reported)
            b.add("socket " + std::to_string(s) + ": slot " + std::to_string(k) + " of " + hex(p.base) + "-" +
                  hex(p.end - 1) + " is not one run of " + node_name(node) + " mapper " + std::to_string(x.mapper) +
                  (last ? "" : std::string(": its last line decodes to nothing: ") + last.why));
          reported = true;
          continue;
        }
      }
      by_mapper[{node, x.mapper}].push_back({x.mapper_line, k});
      auto [it, fresh] = stride_of.insert({{node, x.mapper}, stride});
      // Slots sharing a mapper in one piece must all advance by the same stride.
      if (!fresh && it->second != stride && !reported) {
        c.add(hex(p.base) + ": slots of " + node_name(node) + " mapper " + std::to_string(x.mapper) +
              " advance by different strides");
        reported = true;
      }
    }
    for (auto& [key, starts] : by_mapper) {
      std::sort(starts.begin(), starts.end());
      const long long stride = stride_of[key];
      LineRun r;
      r.node = key.first;
      r.mapper = key.second;
      r.base = p.base;
      r.stride = int(stride);
      r.lo = starts.front().first;
      r.hi = r.lo + stride * (long long)groups;
      bool contiguous = (long long)starts.size() == stride;
      for (size_t j = 0; j < starts.size() && contiguous; ++j) {
        contiguous = starts[j].first == r.lo + (long long)j;
        r.slot_of[j] = starts[j].second;
      }
      if (!contiguous) {
        std::string slots;
        for (auto [line, k] : starts) slots += " " + std::to_string(k) + "->" + std::to_string(line);
        c.add(hex(p.base) + "-" + hex(p.end - 1) + ": " + std::to_string(starts.size()) + " slot(s) reach " +
              node_name(key.first) + " mapper " + std::to_string(key.second) + " with stride " +
              std::to_string(stride) + " (slot->first line:" + slots + "): lines shared or skipped");
        continue;
      }
      // Only contiguous runs add to the decoded byte total and the returned runs.
      dram_bytes += u64(r.hi - r.lo) * 64;
      runs.push_back(r);
    }
  }
  (void)g;
  return runs;
}

// Lines of a run worth decoding: both ends, where each field of the mapper
// reaches its largest value, and the first line of every DIMM-select value.
std::vector<long long> extreme_lines(const MapScene& sc, const LineRun& r) {
  // Starts with the first and last line; a layout that does not decode adds nothing more.
  std::vector<long long> out = {r.lo, r.hi - 1};
  const BranchRegisters& b = sc.regs.branch[r.node];
  const MapperLayout l = mapper_layout(b.mapping_mode, b.row_column[r.mapper], b.dimm_rank_bank[r.mapper]);
  if (!l.ok) return out;
  const MapperField fields[] = {l.select, l.rank, l.bank_low, l.bank, l.column, l.row};
  for (const MapperField& f : fields) {
    if (f.width == 0) continue;
    const unsigned top = f.offset + f.width;
    // Fields reaching bit 62 are skipped so the shift cannot overflow.
    if (top >= 62) continue;
    const long long block = 1ll << top;
    if (((r.hi - 1) >> top) != (r.lo >> top))
      out.push_back(((r.lo >> top) + 1) * block - 1);
  }
  // For selects of 1 to 3 bits, finds the first line in the run with each select value. Example:
  // offset 4, width 1, lo 20, hi 100 gives 32 for value 0 and 20 for value 1.
  if (l.select.width && l.select.width < 4)
    for (long long v = 0; v < (1ll << l.select.width); ++v) {
      const long long span = 1ll << (l.select.offset + l.select.width);
      long long x = (r.lo & ~(span - 1)) + (v << l.select.offset);
      if (x < r.lo) x = ((r.lo >> l.select.offset) & ((1ll << l.select.width) - 1)) == v ? r.lo : x + span;
      if (x < r.hi) out.push_back(x);
    }
  return out;
}

MapCheckResult named(const char* name) {
  MapCheckResult r;
  r.name = name;
  return r;
}

}  // namespace

// Flattens results into lines prefixed with each check's name, ending with the count of dropped
// problems.
std::vector<std::string> map_problems(const std::vector<MapCheckResult>& results) {
  std::vector<std::string> out;
  for (const MapCheckResult& r : results) {
    for (const std::string& p : r.problems) out.push_back(r.name + ": " + p);
    if (r.more) out.push_back(r.name + ": ... and " + std::to_string(r.more) + " more");
  }
  return out;
}

std::vector<MapCheckResult> check_memory_map(const MapScene& sc, const MapCheckOptions& options) {
  MapCheckResult a = named("(a) SAD limits ascending, DRAM up to TOHM, then MMIO");
  MapCheckResult b = named("(b) DRAM exactly in [0, TOLM) and [4 GB, TOHM), in usable DIMMs");
  MapCheckResult c = named("(c) no two lines share a cell (decode pieces)");
  MapCheckResult cs = named("(c) no two lines share a cell (samples)");
  MapCheckResult d = named("(d) decoded total = UsableMemory = truth");
  MapCheckResult e = named("(e) spare ranks and DIMMs and failed rows out of the mappers' reach");
  MapCheckResult f = named("(f) every mirrored master cell has a distinct slave cell");
  MapCheckResult g = named("(g) at most 10 TAD entries per branch, 13 hub DRAM entries");
  MapCheckResult h = named("(h) hub DRAM decoders and TOLM/TOHM agree with the SAD");
  MapCheckResult i = named("(i) MMIO high base at or above TOHM");
  MapCheckResult k = named("(k) node memory map records agree with the registers");
  std::vector<MapCheckResult*> all = {&a, &b, &c, &cs, &d, &e, &f, &g, &h, &i, &k};
  const std::string na = map_not_applicable(sc);
  // When not applicable, every result carries the same reason and no check runs.
  if (!na.empty()) {
    std::vector<MapCheckResult> out;
    for (MapCheckResult* r : all) {
      r->not_applicable = na;
      out.push_back(*r);
    }
    return out;
  }
  Problems pa{a}, pb{b}, pc{c}, pcs{cs}, pd{d}, pe{e}, pf{f}, pg{g}, ph{h}, pi{i}, pk{k};
  bool mirrored = false;
  for (const BranchRegisters& br : sc.regs.branch) mirrored |= br.mirror_master();
  // RAS problems that mention the spare go to (e); all others go to (f).
  for (const std::string& p : sc.ras_problems) (p.find("spare") != std::string::npos ? pe : pf).add(p);
  // The decoders as the mappers leave them, without the spare's own guard:
  // a line the mappers send into the spare shows there.
  DecodeRegisters open = sc.regs;
  // A copy with every spare guard off, used to catch mapper lines that land in the spare.
  for (BranchRegisters& br : open.branch) br.spare_enable = 0;
  std::unordered_map<u64, u64> slave_cells;
  const MapTruth& t = sc.truth;
  const Geometry geo(*sc.desc);
  const SystemMemoryBytes& smap = *sc.smap;
  // Non-empty here, because map_not_applicable rejects a scene in which no socket has DRAM
  // decoding on.
  const int first = sc.sockets.front();

  // (a) per socket: limits ascending; the last DRAM entry ends at TOHM - 1;
  // no DRAM entry after it; every socket's SAD the same as the first's
  // (targets of local entries name the socket itself and may differ).
  for (int s : sc.sockets) {
    const SadRegisters& r = sc.regs.sad[s];
    const std::string sock = "socket " + std::to_string(s) + ": ";
    if (!r.dram_enabled) pa.add(sock + "DRAM decoding is off (0x40E0 bit 20)");
    int last_dram = -1;
    for (int e = 0; e < kSadEntries; ++e) {
      if (e > 0 && (r.limit[e] & 0xFFFF) < (r.limit[e - 1] & 0xFFFF))
        pa.add(sock + "entry " + std::to_string(e) + " limit " + hex(r.limit[e] & 0xFFFF) + " below entry " +
               std::to_string(e - 1) + "'s " + hex(r.limit[e - 1] & 0xFFFF));
      // The last DRAM entry is the highest-indexed entry of type 0.
      if (sad_type(r, e) == 0) last_dram = e;
    }
    if (last_dram < 0) {
      pa.add(sock + "no DRAM entry");
    } else {
      // Example: a hub TOHM of 6 GB gives 0x17FFFFFFF >> 28 = 0x17.
      const u32 want = u32((t.hub_tohm() - 1) >> 28);
      // The first DRAM entry with the last DRAM limit is where DRAM ends.
      if ((r.limit[last_dram] & 0xFFFF) != want)
        pa.add(sock + "DRAM ends with entry " + std::to_string(last_dram) + " at limit " +
               hex(r.limit[last_dram] & 0xFFFF) + ", TOHM - 1 is " + hex(want) + " (256 MB units)");
      // After the last DRAM entry, only types 7 and 1 are accepted.
      for (int e = last_dram + 1; e < kSadEntries; ++e)
        if (sad_type(r, e) != 7 && sad_type(r, e) != 1)
          pa.add(sock + "entry " + std::to_string(e) + " after the DRAM has type " + std::to_string(sad_type(r, e)));
    }
    if (s == first) continue;
    const SadRegisters& f = sc.regs.sad[first];
    for (int e = 0; e < kSadEntries; ++e) {
      // Entries that are type 7 on both sockets may differ in their targets.
      const bool local = sad_type(r, e) == 7 && sad_type(f, e) == 7;
      if ((r.limit[e] & 0xFFFF) != (f.limit[e] & 0xFFFF) || sad_type(r, e) != sad_type(f, e) ||
          (!local && r.targets[e] != f.targets[e])) {
        pa.add(sock + "entry " + std::to_string(e) + " differs from socket " + std::to_string(first) + "'s");
        // One difference per socket is reported.
        break;
      }
    }
  }

  // (b), (c) by piece, (d): every socket's pieces; the runs of the first
  // socket give the per-cell uniqueness and the total.
  u64 decoded_bytes = 0;
  std::vector<LineRun> runs;
  // Every socket's pieces are walked so their (b) and (c) problems show, but only the first
  // socket's runs and byte total are kept.
  for (int s : sc.sockets) {
    u64 bytes = 0;
    std::vector<LineRun> r = line_runs(sc, geo, s, pb, pc, bytes);
    if (s == first) {
      runs = std::move(r);
      decoded_bytes = bytes;
    }
  }
  {
    std::vector<const LineRun*> sorted;
    for (const LineRun& r : runs) sorted.push_back(&r);
    std::sort(sorted.begin(), sorted.end(), [](const LineRun* x, const LineRun* y) {
      return std::tie(x->node, x->mapper, x->lo) < std::tie(y->node, y->mapper, y->lo);
    });
    for (size_t j = 1; j < sorted.size(); ++j) {
      const LineRun& p = *sorted[j - 1];
      const LineRun& q = *sorted[j];
      // After sorting, overlapping runs of one mapper are adjacent; any overlap means two
      // addresses reach the same lines.
      if (p.node == q.node && p.mapper == q.mapper && q.lo < p.hi)
        pc.add(node_name(q.node) + " mapper " + std::to_string(q.mapper) + " lines " + hex(q.lo) + "-" +
               hex(std::min(p.hi, q.hi) - 1) + " are reached from " + hex(p.address(q.lo)) + " and from " +
               hex(q.address(q.lo)));
    }
    // Inside the true geometry: the lines where a field of the mapper peaks.
    for (const LineRun& r : runs)
      for (long long line : extreme_lines(sc, r)) {
        const u64 addr = r.address(line);
        const Decoded x = decode_address(sc.regs, first, addr);
        const std::string why = x ? cell_fault(sc, geo, x) : std::string(decode_miss_name(x.miss)) + ": " + x.why;
        if (!why.empty()) {
          pb.add(hex(addr) + " -> " + (x ? x.cell.name() : std::string("nothing")) + ": " + why);
          // Reports only the first bad line of each run.
          break;
        }
      }
  }
  // The bytes the decoders reach must equal the truth's usable GB exactly.
  const u64 want_bytes = u64(t.usable_gb()) * kGiB;
  if (decoded_bytes != want_bytes)
    pd.add("the decoders reach " + std::to_string(decoded_bytes >> 20) + " MB of DRAM, the usable pairs hold " +
           std::to_string(t.usable_gb()) + " GB");
  if (u32(smap.usable_gb()) != t.usable_gb())
    pd.add("UsableMemory (0x24DB) is " + std::to_string(smap.usable_gb()) + " GB, the usable pairs hold " +
           std::to_string(t.usable_gb()) + " GB");

  // (c) by samples: random lines plus every run's ends, from every socket in
  // turn; each must reach a usable cell no other line reached.
  {
    std::vector<u64> addrs;
    for (const LineRun& r : runs) {
      addrs.push_back(r.address(r.lo));
      addrs.push_back(r.address(r.hi - 1));
    }
    // Seeded from the options, so a run is reproducible.
    std::mt19937_64 rng(options.seed);
    // Random addresses reach 1 GB past TOHM, or past 4 GB if that is higher, and are aligned to
    // 64-byte lines.
    const u64 span = std::max<u64>(t.tohm(), k4GiB) + kGiB;
    for (u64 n = 0; n < options.samples; ++n) addrs.push_back((rng() % span) & ~63ull);
    std::unordered_map<u64, u64> seen;
    seen.reserve(addrs.size());
    size_t turn = 0;
    for (u64 addr : addrs) {
      // Sockets take turns decoding, so every socket's SAD is sampled.
      const int s = sc.sockets[turn++ % sc.sockets.size()];
      const Decoded x = decode_address(sc.regs, s, addr);
      if (!t.dram(addr)) {
        if (x) pcs.add("socket " + std::to_string(s) + ": " + hex(addr) + " outside DRAM decodes to " + x.cell.name());
        continue;
      }
      if (!x) {
        pcs.add("socket " + std::to_string(s) + ": " + hex(addr) + " decodes to nothing: " + x.why);
        continue;
      }
      // Decoded without the spare guard: reaching a spare rank or a failed row belongs to (e),
      // though the guarded decode is still judged below.
      if (const Decoded o = decode_address(open, s, addr); o) {
        const int node = o.cell.socket * 2 + o.cell.branch;
        if (sc.regs.branch[node].is_spare(o.row_number, o.cell.rank))
          pe.add(hex(addr) + " -> " + o.cell.name() + ": the mappers reach the spare");
        else if (!t.nodes[node].row_used[o.row_number & 3])
          pe.add(hex(addr) + " -> " + o.cell.name() + ": row " + std::to_string(o.row_number) +
                 " is failed or empty");
      }
      const std::string why = cell_fault(sc, geo, x);
      if (!why.empty()) {
        pcs.add(hex(addr) + " -> " + x.cell.name() + ": " + why);
        continue;
      }
      // Each master cell's copy must be usable, lie on a node marked as a mirror slave, and not be
      // shared by another address; slave_cells spans all samples.
      if (mirrored) {
        const std::optional<Decoded> copy = decode_mirror_copy(sc.regs, x, addr);
        if (copy) {
          const std::string copy_why = *copy ? cell_fault(sc, geo, *copy) : copy->why;
          if (!copy_why.empty()) {
            pf.add(hex(addr) + " -> " + x.cell.name() + ": no usable slave cell: " + copy_why);
          } else if (!t.nodes[copy->cell.socket * 2 + copy->cell.branch].mirror_slave) {
            pf.add(hex(addr) + ": the copy lands on " + copy->cell.name() + ", not on a mirror slave");
          } else {
            auto [at, fresh] = slave_cells.insert({cell_key(copy->cell), addr});
            if (!fresh && at->second != addr)
              pf.add(hex(addr) + " and " + hex(at->second) + " share the slave cell " + copy->cell.name());
          }
        }
      }
      auto [it, fresh] = seen.insert({cell_key(x.cell), addr});
      // The same address seen twice, such as both ends of a one-line run, is not a collision.
      if (!fresh && it->second != addr)
        pcs.add(hex(addr) + " and " + hex(it->second) + " both reach " + x.cell.name());
    }
  }

  // (g) entry counts.
  for (int n = 0; n < 8; ++n)
    if (smap.byte(smap.node(n) + SystemMemoryBytes::kTadCount) > kTadEntries)
      pg.add(node_name(n) + " has " + std::to_string(smap.byte(smap.node(n) + SystemMemoryBytes::kTadCount)) +
             " TAD entries in its record, the branch decodes " + std::to_string(kTadEntries));
  // Decoder violations are filtered by their text for TAD and hub entry limits.
  if (sc.decoder)
    for (const DramDecoder::Violation& v : sc.decoder->violations())
      if (v.what.find("TAD entry") != std::string::npos || v.what.find("entry 13") != std::string::npos ||
          v.what.find("hub") != std::string::npos)
        pg.add("decoder violation: " + v.what);
  for (const HubView& hv : sc.hubs) {
    int dram_entries = 0;
    for (int e = 0; e < kHubDecoderSlots; ++e) {
      const u32 w0 = hv.decoder->words[e][0];
      // A hub slot counts as DRAM when bit 0 is set and bits 17-16 are nonzero.
      if ((w0 & 1) && ((w0 >> 16) & 3)) {
        ++dram_entries;
        if (e >= kHubDramEntries) pg.add("hub " + std::to_string(hv.position) + " DRAM entry at index " + std::to_string(e));
      }
    }
    if (dram_entries > kHubDramEntries)
      pg.add("hub " + std::to_string(hv.position) + " holds " + std::to_string(dram_entries) + " DRAM entries");
  }

  // (h) hub decoders: every piece's first and last lines of each slot go to
  // the node the SAD sends them to (no DRAM where the SAD has none); the
  // hubs' TOLM and TOHM are the map's.
  for (const HubView& hv : sc.hubs) {
    const std::string hub = "hub " + std::to_string(hv.position) + ": ";
    bool bad = false;
    for (const Piece& p : pieces_of(sc, first)) {
      for (int kk = 0; kk < 16 && !bad; ++kk) {
        // Probes the first eight and last eight lines of each piece. Once a hub mismatches, bad
        // stops all further probes for that hub.
        const u64 addr = (kk < 8 ? p.base : p.end - 512) + 64 * u64(kk & 7);
        const Decoded x = decode_address(sc.regs, first, addr);
        const int want = x ? (x.cell.socket << 1 | x.cell.branch) : -1;
        const int got = hub_dram_target(*hv.decoder, addr);
        if (got != want) {
          ph.add(hub + hex(addr) + " goes to " + (got < 0 ? std::string("no DRAM") : node_name(got)) +
                 ", the SAD of socket " + std::to_string(first) + " sends it to " +
                 (want < 0 ? std::string("no DRAM") : node_name(want)));
          bad = true;
        }
      }
    }
    // Example: a hub TOLM of 3 GB expects 0xBFFFFFFF & 0xFC000000 = 0xBC000000.
    const u32 tolm = u32((t.hub_tolm() - 1) & 0xFC000000);
    const u64 tohm = t.hub_tohm() - 1;
    if (hv.tolm != tolm) ph.add(hub + "TOLM (0xD0) " + hex(hv.tolm) + ", expected " + hex(tolm));
    if (hv.tohm_low != (u32(tohm) & 0xFC000000) || hv.tohm_high != u32(tohm >> 32))
      ph.add(hub + "TOHM (0xD8:0xD4) " + hex(u64(hv.tohm_high) << 32 | hv.tohm_low) + ", expected " +
             hex(tohm & ~0x3FFFFFFull));
  }

  // (i) the high MMIO window starts at or above TOHM (0: 0xFF0 x 4 GB).
  for (const HubView& hv : sc.hubs) {
    // A base of 0 stands for 0xFF0 << 32.
    const u64 base = hv.mmio_high_base ? hv.mmio_high_base : 0xFF0ull << 32;
    if (base < t.hub_tohm())
      pi.add("hub " + std::to_string(hv.position) + " MMIO high base " + hex(base) + " below TOHM " +
             hex(t.hub_tohm()));
  }

  // (k) the records against the registers of the first socket.
  {
    using S = SystemMemoryBytes;
    const SadRegisters& r = sc.regs.sad[first];
    const int count = smap.sad_count();
    if (count > int(S::kSadRoom)) pk.add("SadCount " + std::to_string(count) + " beyond the table's 26 entries");
    // In hemisphere mode, bit 0 of each expected target is cleared.
    const bool hemi = smap.hemisphere();
    for (int e = 0; e < std::min(count, kSadEntries); ++e) {
      const u32 at = smap.sad(e);
      const u64 base = smap.qword(at + S::kSadBase);
      const u64 size = u64(smap.word(at + S::kSadGb)) * kGiB;
      const bool nxm = smap.dword(at + S::kSadNxm) == 1;
      const std::string ent = "SAD entry " + std::to_string(e) + " (" + hex(base) + ", " +
                              std::to_string(size >> 30) + " GB): ";
      // Example: base 4 GB and size 2 GB end at 0x17FFFFFFF, so the limit must be 0x17.
      if ((r.limit[e] & 0xFFFF) != (((base + size - 1) >> 28) & 0xFFFF))
        pk.add(ent + "register limit " + hex(r.limit[e] & 0xFFFF) + ", record ends at " + hex(base + size - 1));
      // Empty, NXM and TOLM-based records make type 7; all others make DRAM type 0, whose targets
      // are then compared slot by slot.
      const int want_type = (size == 0 || nxm || base == t.tolm) ? 7 : 0;
      if (sad_type(r, e) != want_type)
        pk.add(ent + "register type " + std::to_string(sad_type(r, e)) + ", the record makes it " +
               std::to_string(want_type));
      if (want_type == 0)
        for (int slot = 0; slot < 8; ++slot) {
          // A record's target is bits 4-1 of its 16-bit word.
          u32 want = (smap.word(at + S::kSadTargets + 2 * u32(slot)) >> 1) & 0xF;
          if (hemi) want &= ~1u;
          if (((r.targets[e] >> (4 * slot)) & 0xF) != want) {
            pk.add(ent + "target slot " + std::to_string(slot) + " is " +
                   std::to_string((r.targets[e] >> (4 * slot)) & 0xF) + ", the record names " + std::to_string(want));
            break;
          }
        }
    }
    for (int n = 0; n < 8; ++n) {
      // Clamped to the record's room, so an overfull count reads no further than the table.
      const int tads = std::min<int>(smap.byte(smap.node(n) + S::kTadCount), S::kTadRoom);
      const BranchRegisters& br = sc.regs.branch[n];
      // A mapper's MapMemory register holds what the last entry on it wrote.
      std::array<int, kMapMemoryEntries> last_on_mapper;
      last_on_mapper.fill(-1);
      for (int j = 0; j < tads; ++j) {
        const u32 at = smap.tad(n, j);
        const int map = smap.byte(at + S::kTadMap);
        if (smap.qword(at + S::kTadSba) != t.tolm && map < kMapMemoryEntries) last_on_mapper[map] = j;
      }
      for (int j = 0; j < tads; ++j) {
        const u32 at = smap.tad(n, j);
        const int eid = smap.byte(at + S::kTadEid), map = smap.byte(at + S::kTadMap);
        const u64 sba = smap.qword(at + S::kTadSba), lba = smap.qword(at + S::kTadLba);
        const u64 size = u64(smap.word(at + S::kTadGb)) * kGiB;
        // Records starting at TOLM, or naming an entry or mapper outside the registers, are not
        // compared.
        if (sba == t.tolm || eid >= kTadEntries || map >= kMapMemoryEntries) continue;
        const std::string ent = node_name(n) + " TAD " + std::to_string(eid) + " (" + hex(sba) + "): ";
        const u32 images[] = {smap.dword(at + S::kTadNlbImage), smap.dword(at + S::kTadLimitImage),
                              smap.dword(at + S::kTadMapImage)};
        const u32 regs[] = {br.negative_local_base[eid], br.system_limit[eid], br.map_memory[map]};
        const char* names[] = {"NegativeLocalBase", "SystemLimit", "MapMemory"};
        // The low 19 bits are compared; MapMemory is compared only for the last record on that
        // mapper, since later records overwrite it.
        for (int w = 0; w < 3; ++w)
          if ((w < 2 || last_on_mapper[map] == j) && (images[w] & 0x7FFFF) != (regs[w] & 0x7FFFF))
            pk.add(ent + names[w] + " register " + hex(regs[w] & 0x7FFFF) + ", record image " + hex(images[w] & 0x7FFFF));
        if (size == 0) continue;
        // LBA: the mapper line the decode gives the first line of this
        // entry that reaches the node, in bytes.
        for (u64 addr = sba; addr < sba + std::min<u64>(size, 4096); addr += 64) {
          const Decoded x = decode_address(sc.regs, first, addr);
          if (!x || x.cell.socket * 2 + x.cell.branch != n) continue;
          if (x.mapper != map || u64(x.mapper_line) * 64 != lba)
            pk.add(ent + "LBA " + hex(lba) + " in mapper " + std::to_string(map) + ", the decoders start it at " +
                   hex(u64(x.mapper_line) * 64) + " in mapper " + std::to_string(x.mapper));
          // Scans at most the entry's first 4 KB in 64-byte steps, and compares only the first
          // address that reaches this node.
          break;
        }
      }
    }
  }
  std::vector<MapCheckResult> out;
  for (MapCheckResult* r : all) out.push_back(*r);
  return out;
}

MapCheckResult check_map_data(DramDecoder& dec, const MapScene& sc, const MapCheckOptions& options) {
  MapCheckResult res = named("data written by one socket reads back from every other, in the decoded cell");
  if (const std::string na = map_not_applicable(sc); !na.empty()) {
    res.not_applicable = na;
    return res;
  }
  if (!dec.enabled()) {
    res.not_applicable = "the DRAM store is not switched on (physical memory is flat)";
    return res;
  }
  Problems pr{res};
  const Geometry geo(*sc.desc);
  // Coverage and shape problems already belong to check_memory_map and are dropped here.
  MapCheckResult scratch;  // coverage problems are T10's
  Problems none_b{scratch}, none_c{scratch};
  u64 ignored = 0;
  const std::vector<LineRun> runs = line_runs(sc, geo, sc.sockets.front(), none_b, none_c, ignored);
  if (runs.empty()) {
    pr.add("no decode piece reaches DRAM");
    return res;
  }
  // The seed is XORed so this stream differs from the one the samples use.
  std::mt19937_64 rng(options.seed ^ 0x5A5A5A5A);
  std::set<int> nodes_written;
  size_t turn = 0;
  for (const LineRun& r : runs) {
    std::vector<long long> lines = {r.lo, r.hi - 1};
    // Each run checks both ends plus data_lines - 2 random lines.
    for (int n = 2; n < options.data_lines; ++n) lines.push_back(r.lo + (long long)(rng() % u64(r.hi - r.lo)));
    for (long long line : lines) {
      // One of the eight 8-byte words in the line, chosen at random.
      const u64 addr = r.address(line) + 8 * (rng() % 8);
      if (addr >= 0xA0000 && addr < 0x100000) continue;  // legacy range, not DRAM
      const int w = sc.sockets[turn++ % sc.sockets.size()];
      // The pattern depends on the address, so two addresses in the same cell leave different
      // values.
      const u64 pattern = 0xC0DE000000000000ull ^ (addr * 0x9E3779B97F4A7C15ull);
      u64 old = 0;
      // The old value is read first so it can be restored; if the read or write fails, no check is
      // done.
      if (!dec.read(w, addr, 8, old) || !dec.write(w, addr, 8, pattern)) {
        pr.add("socket " + std::to_string(w) + " cannot reach " + hex(addr));
        continue;
      }
      nodes_written.insert(r.node);
      // Every socket, the writer included, must read back the same value.
      for (int s : sc.sockets) {
        u64 v = 0;
        dec.read(s, addr, 8, v);
        if (v != pattern)
          pr.add(hex(addr) + " written by socket " + std::to_string(w) + " as " + hex(pattern) + ", socket " +
                 std::to_string(s) + " reads " + hex(v));
      }
      const Decoded x = decode_address(sc.regs, w, addr);
      if (x && x.cell.socket * 2 + x.cell.branch != r.node)
        pr.add(hex(addr) + " lands on " + x.cell.name() + ", the piece belongs to " + node_name(r.node));
      if (x) {
        // A dead mirror master keeps nothing: the data is in its slave's cell.
        Decoded at = x;
        if (dec.dimm_dead(dimm_of(x.cell)))
          if (const std::optional<Decoded> copy = decode_mirror_copy(sc.regs, x, addr); copy && *copy) at = *copy;
        const std::array<u8, 32> cell = dec.cell_bytes(at.cell);
        u64 got = 0;
        // Assembled little-endian from the cell bytes, and truncated at the 32-byte cell end.
        for (int b = 0; b < 8 && at.byte + b < 32; ++b) got |= u64(cell[at.byte + b]) << (8 * b);
        if (got != pattern)
          pr.add(hex(addr) + ": cell " + at.cell.name() + " byte " + std::to_string(at.byte) + " holds " + hex(got) +
                 ", not the pattern " + hex(pattern));
      }
      dec.write(w, addr, 8, old);
    }
  }
  // Every working node except mirror slaves must have taken at least one write.
  for (int n = 0; n < 8; ++n)
    if (sc.truth.nodes[n].working && !sc.truth.nodes[n].mirror_slave && !nodes_written.count(n))
      pr.add(node_name(n) + " was never reached");
  return res;
}

MapCheckResult check_mirror_data(DramDecoder& dec, const MapScene& sc, const MapCheckOptions& options) {
  MapCheckResult res = named("mirror: data in both copies, and read back with the master's DIMM dead");
  if (const std::string na = map_not_applicable(sc); !na.empty()) {
    res.not_applicable = na;
    return res;
  }
  bool mirrored = false;
  for (const BranchRegisters& br : sc.regs.branch) mirrored |= br.mirror_master();
  if (!mirrored) {
    res.not_applicable = "no mirror pair is programmed";
    return res;
  }
  if (!dec.enabled()) {
    res.not_applicable = "the DRAM store is not switched on (physical memory is flat)";
    return res;
  }
  Problems pr{res};
  const Geometry geo(*sc.desc);
  MapCheckResult scratch;
  Problems none_b{scratch}, none_c{scratch};
  u64 ignored = 0;
  const std::vector<LineRun> runs = line_runs(sc, geo, sc.sockets.front(), none_b, none_c, ignored);
  std::mt19937_64 rng(options.seed ^ 0x3C3C3C3C);
  auto bytes_at = [&](const Decoded& x) {
    const std::array<u8, 32> cell = dec.cell_bytes(x.cell);
    u64 got = 0;
    for (int b = 0; b < 8 && x.byte + b < 32; ++b) got |= u64(cell[x.byte + b]) << (8 * b);
    return got;
  };
  size_t lines_checked = 0, turn = 0;
  for (const LineRun& r : runs) {
    // Only runs on mirror masters are written.
    if (!sc.regs.branch[r.node].mirror_master()) continue;
    std::vector<long long> lines = {r.lo, r.hi - 1};
    for (int n = 2; n < options.data_lines; ++n) lines.push_back(r.lo + (long long)(rng() % u64(r.hi - r.lo)));
    for (long long line : lines) {
      // Offsets 0 to 24 keep the 8 bytes inside one 32-byte half line.
      const u64 addr = r.address(line) + 8 * (rng() % 4);  // inside one half line
      if (addr >= 0xA0000 && addr < 0x100000) continue;
      const int w = sc.sockets[turn++ % sc.sockets.size()];
      const Decoded x = decode_address(sc.regs, w, addr);
      const std::optional<Decoded> copy = decode_mirror_copy(sc.regs, x, addr);
      if (!x || !copy || !*copy) {
        pr.add(hex(addr) + ": no master cell with a slave copy");
        continue;
      }
      const u64 pattern = 0x5EC0000000000000ull ^ (addr * 0x9E3779B97F4A7C15ull);
      const SlotId dimm = dimm_of(x.cell);
      // A master that was already dead before the write keeps nothing, so its cell is not
      // compared.
      const bool was_dead = dec.dimm_dead(dimm);  // a master dead before the write keeps nothing
      u64 old = 0;
      dec.read(w, addr, 8, old);
      dec.write(w, addr, 8, pattern);
      ++lines_checked;
      if (!was_dead && bytes_at(x) != pattern)
        pr.add(hex(addr) + ": the master cell " + x.cell.name() + " holds " + hex(bytes_at(x)));
      if (bytes_at(*copy) != pattern)
        pr.add(hex(addr) + ": the slave cell " + copy->cell.name() + " holds " + hex(bytes_at(*copy)) +
               ", not the pattern " + hex(pattern));
      // The master's DIMM is killed so the reads must come from the slave copy. The previous state
      // is restored before the old value is written back, so the restore takes the same path the
      // original data did.
      dec.set_dimm_dead(dimm, true);
      for (int s : sc.sockets) {
        u64 v = 0;
        dec.read(s, addr, 8, v);
        if (v != pattern)
          pr.add(hex(addr) + " with " + dimm.name() + " dead: socket " + std::to_string(s) + " reads " + hex(v) +
                 ", not the pattern " + hex(pattern));
      }
      dec.set_dimm_dead(dimm, was_dead);
      dec.write(w, addr, 8, old);
    }
  }
  // A mirror programmed with no run reaching a master is itself reported.
  if (lines_checked == 0) pr.add("no decode piece reaches a mirrored master");
  return res;
}

}  // namespace sim
