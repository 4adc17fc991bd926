/*
 * Models DRAM address decoding and DRAM contents for the simulated machine. attach hooks uncore
 * and legacy hub register files so that SAD, TAD/mapper and I/O hub decoder writes reach csr_write
 * and hub_write, while sync copies plain uncore storage into regs_ before each decode. Processor
 * accesses enter through mem_read/mem_write and are claimed only below the socket's TOLM with DRAM
 * enabled. They are then decoded per half line, or per byte when crossing one, to a DramCell and
 * kept sparsely in cells_, with mirroring, dead DIMMs and stuck bits applied. Rule breaks queue in
 * violations_, and the hook that caused them forwards only the new ones to the machine.
 */
#include "DramDecoder.h"

#include <algorithm>
#include <cstdio>

#include "../Machine.h"
#include "../devices/LegacyIoh.h"
#include "../devices/Uncore.h"
#include "../fabric/Fabric.h"
#include "SpdDecode.h"

namespace sim {

namespace {

// Formats up to three integers into one message; unused arguments pass 0, and output is cut at 199
// characters.
std::string text(const char* f, unsigned long long a, unsigned long long b = 0, unsigned long long c = 0) {
  char buf[200];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

// The I/O-low decoder of the fabric shares the staging registers: its
// writes set bit 15, leave bits 5:4 clear and have type 1, 2 or 4. DRAM SAD
// writes never look like that (DRAM entries have type 0, local entries type
// 7, and the hubs' MMIO entries clear bit 15).
bool io_low_write(u32 control) {
  // For example, 0x8001 (bit 15 set, bits 5:4 clear, type 1) belongs to the I/O-low decoder.
  const u32 type = control & 7;
  return (control & 0x8000) && !(control & 0x30) && (type == 1 || type == 2 || type == 4);
}

// Each branch's registers sit 0x1000 apart from kMcBlock: register X of branch 1 is kMcBlock +
// 0x1000 + X.
u16 mc(int branch, u16 reg) { return static_cast<u16>(DramDecoder::kMcBlock + 0x1000 * branch + reg); }

constexpr u64 kLowMemoryStart = 0x100000;  // below 1 MiB: legacy, never DRAM
constexpr u32 kTolmNibble = 0xF;

// A mask of size bytes: 2 gives 0xFFFF, and 4 or more gives all 32 bits.
u32 ones(u8 size) { return size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1); }

}  // namespace

// Starts from a power-on reset, so dead_, the stored cells and the counters begin in their
// power-on state.
DramDecoder::DramDecoder(const MemoryDesc& desc, u64 tolm) : desc_(desc), tolm_(tolm) { reset(ResetKind::PowerOn); }

void DramDecoder::set_dimm_dead(const SlotId& slot, bool dead) { dead_.at(slot.index()) = dead; }

bool DramDecoder::cell_dead(const DramCell& c) const {
  return dead_.at(SlotId{c.socket, c.branch, c.smi_half, c.ddr_channel, c.slot}.index());
}

// Every reset clears the decode registers, staging, TAD read data, population and mapper masks,
// and sets every SAD limit to 0xFFFF.
void DramDecoder::reset(ResetKind kind) {
  regs_ = DecodeRegisters{};
  regs_.tolm = tolm_;
  for (SadRegisters& s : regs_.sad) s.limit.fill(0xFFFF);
  staged_ = {};
  read_data_ = {};
  population_ = {};
  mapper_mask_ = {};
  // DRAM keeps its contents over a reset that keeps power, the hubs their
  // decoder arrays (the peer ranges of the QuickPath stage live there too).
  if (kind == ResetKind::PowerOn) {
    cells_.clear();
    writes_.clear();
    clear_hubs();
    failover_reads_ = lost_reads_ = 0;
    // DIMMs described with dead_after_map start dead again after each power-on.
    for (int i = 0; i < kMemSlotCount; ++i) dead_[i] = desc_.slots[i].present && desc_.slots[i].faults.dead_after_map;
  }
}

void DramDecoder::attach(Machine& machine) {
  machine_ = &machine;
  enabled_ = true;
  machine.set_dram(*this);
  const bool fabric = machine.find_device<Fabric>() != nullptr;
  for (const ProcessorDesc& p : machine.platform().sockets) {
    Uncore* u = machine.uncore(p.socket);
    if (!u || !desc_.tolm_gb || p.uncore.count(kSadControl)) continue;
    // The reset value holds TOLM in 256 MiB units: tolm_gb 3 gives 12, and tolm() later reads
    // 12<<28 = 3 GiB. Sockets whose description already sets the register keep that value.
    u->regs().set_reset(kSadControl, desc_.tolm_gb * 4u);
  }
  for (int s = 0; s < 4; ++s) {
    Uncore* u = machine.uncore(s);
    if (!u) continue;
    RegisterFile& regs = u->regs();
    // Without a fabric nobody else owns the SAD staging registers.
    if (!fabric) {
      for (u16 reg : {kSadTargets, kSadCommit})
        regs.on_write(reg, [this, s, reg](Access& a, u32, u32 merged) {
          const size_t before = violations_.size();
          csr_write(s, reg, merged);
          for (size_t i = before; i < violations_.size(); ++i)
            machine_->violation(a, Space::Config, true, reg, 4, merged, violations_[i].what);
          return merged;
        });
    }
    for (int b = 0; b < 2; ++b) {
      const u16 cmd = mc(b, kTadCommand), data = mc(b, kTadReadData);
      // After the TAD command runs, its latched word is poked into the read-data register, so a
      // following config read of that register returns it.
      regs.on_write(cmd, [this, s, cmd, data, &regs](Access& a, u32, u32 merged) {
        const size_t before = violations_.size();
        csr_write(s, cmd, merged);
        u32 v = 0;
        csr_read(s, data, v);
        regs.poke(data, v);
        for (size_t i = before; i < violations_.size(); ++i)
          machine_->violation(a, Space::Config, true, cmd, 4, merged, violations_[i].what);
        return merged;
      });
      // Returning the old value makes writes to the read-data register have no effect.
      regs.on_write(data, [](Access&, u32 old, u32) { return old; });  // read-only
    }
  }
  // Without a fabric the legacy hub (position 0) answers its decoder here.
  if (LegacyIoh* legacy = machine.find_device<LegacyIoh>(); legacy && !fabric) {
    RegisterFile* f = legacy->registers(0, 16, 1);
    // Hooks every dword from kHubControl through kHubData+0xC, which is the range hub_write and
    // hub_read accept.
    for (u16 reg = kHubControl; f && reg <= kHubData + 0xC; reg = static_cast<u16>(reg + 4)) {
      f->on_write(reg, [this, reg](Access& a, u32, u32 merged) {
        u32 v = merged;
        hub_access(a, 0, true, reg, 4, v);
        return merged;
      });
      // Reads are answered from hub_regs_ and hubs_, not from the register file's own storage.
      f->on_read(reg, [this, reg](Access&, u32) {
        u32 v = 0;
        hub_read(0, reg, v);
        return v;
      });
    }
  }
}

void DramDecoder::violation(int socket, int hub, u64 address, u32 value, std::string what) {
  // violations_ only grows here. Callers compare its size before and after a call to pick out new
  // entries.
  violations_.push_back({socket, hub, address, value, std::move(what)});
}

// ---------------------------------------------------------------- registers

bool DramDecoder::csr_write(int s, u16 offset, u32 value) {
  // false means the offset is not a decode register this model owns, leaving the access to others.
  if (s < 0 || s > 3) return false;
  SadRegisters& sad = regs_.sad[s];
  // One dword per SAD entry. Only the low 16 bits of a limit are kept.
  if (offset >= kSadLimit && offset < kSadLimit + 4 * kSadEntries && !(offset & 3)) {
    sad.limit[(offset - kSadLimit) / 4] = value & 0xFFFF;
    return true;
  }
  if (offset == kSadControl) {
    sad.dram_enabled = (value & kDramEnable) != 0;
    return true;
  }
  if (offset == kSadTargets) {
    // Targets stay staged until a commit copies them into an entry; committing again reuses them.
    staged_[s] = value;
    return true;
  }
  if (offset == kSadCommit) {
    if (io_low_write(value)) return false;  // the fabric's I/O-low decoder
    // Bits 14:10 select the entry and bits 9:8 carry parity. For example, 0x0C00 commits entry 3.
    // A parity mismatch is logged but the entry is still written.
    const u32 e = (value >> 10) & 0x1F;
    if (e >= kSadEntries) {
      violation(s, -1, offset, value, text("SAD entry %llu committed (the SAD has 20 entries)", e));
      return true;
    }
    const u32 parity = sad_parity(staged_[s], value & 0xFF);
    if (((value >> 8) & 3) != parity)
      violation(s, -1, offset, value,
                text("SAD entry %llu committed with parity %llu, expected %llu", e, (value >> 8) & 3, parity));
    sad.targets[e] = staged_[s];
    sad.control[e] = value & 0xFFFF;
    return true;
  }
  if (offset < kMcBlock || offset >= kMcBlock + 0x2000) return false;
  // Bit 12 of the offset picks the branch: kMcBlock+0x1xxx is branch 1.
  const int b = (offset - kMcBlock) >> 12;
  const u16 reg = static_cast<u16>((offset - kMcBlock) & 0xFFF);
  BranchRegisters& br = regs_.of(s, b);
  const int node = s * 2 + b;
  if (reg == kTadCommand) {
    // Command word: bit 1 writes, bit 0 reads, bits 3:2 select the array (0 negative local base, 1
    // system limit, 2 map memory), and bits 7:4 give the index. For example, index 5, select 1 and
    // data 0x1234 in bits 26:8 set system_limit[5] to 0x1234 and latch it for reading.
    const u32 index = (value >> 4) & 0xF, select = (value >> 2) & 3;
    // With neither the read nor the write bit, the command does nothing.
    if (!(value & 3)) return true;
    if (select == 3) {
      violation(s, -1, offset, value, text("TAD access word with register select 3 (S%llu.Br%llu)", s, b));
      return true;
    }
    const u32 count = select == 2 ? kMapMemoryEntries : kTadEntries;
    if (index >= count) {
      violation(s, -1, offset, value,
                text(select == 2 ? "MapMemory entry %llu accessed (S%llu.Br%llu has 4 mappers)"
                                 : "TAD entry %llu accessed (S%llu.Br%llu has 10 entries)",
                     index, s, b));
      return true;
    }
    u32& word = select == 0 ? br.negative_local_base[index] : select == 1 ? br.system_limit[index] : br.map_memory[index];
    // The write happens before the read, so a command with both bits reads back the new value.
    if (value & 2) word = (value >> 8) & 0x7FFFF;
    if (value & 1) read_data_[s][b] = word;
    return true;
  }
  if (reg == kTadReadData) return true;  // read-only
  if (reg >= kMapperRowColumn && reg < kMapperRowColumn + 16) {
    br.row_column[(reg - kMapperRowColumn) / 4] = value;
    return true;
  }
  if (reg >= kMapperDimmRankBank && reg < kMapperDimmRankBank + 16) {
    br.dimm_rank_bank[(reg - kMapperDimmRankBank) / 4] = value;
    return true;
  }
  switch (reg) {
    case kMappingMode: br.mapping_mode = value; return true;
    case kRowFieldsLow: br.row_fields_low = value; return true;
    case kRowFieldsHigh: br.row_fields_high = value; return true;
    // Mapper mask and population are kept per node (socket*2+branch) outside regs_, so sync does
    // not overwrite them.
    case kMapperMask: mapper_mask_[node] = value; return true;
    case kPopulation: population_[node] = value; return true;
    case kSpareControl: br.spare_control = value; return true;
    case kSpareEnable: br.spare_enable = value; return true;
    case kMirrorControl: br.mirror_control = value; return true;
    default: return false;
  }
}

// Mirrors csr_write for readable registers. SAD targets and commit are not readable, and control
// reads back only the enable bit.
bool DramDecoder::csr_read(int s, u16 offset, u32& value) const {
  if (s < 0 || s > 3) return false;
  const SadRegisters& sad = regs_.sad[s];
  if (offset >= kSadLimit && offset < kSadLimit + 4 * kSadEntries && !(offset & 3)) {
    value = sad.limit[(offset - kSadLimit) / 4];
    return true;
  }
  if (offset == kSadControl) {
    value = sad.dram_enabled ? kDramEnable : 0;
    return true;
  }
  if (offset < kMcBlock || offset >= kMcBlock + 0x2000) return false;
  const int b = (offset - kMcBlock) >> 12;
  const u16 reg = static_cast<u16>((offset - kMcBlock) & 0xFFF);
  const BranchRegisters& br = regs_.of(s, b);
  if (reg == kTadReadData) value = read_data_[s][b];
  else if (reg >= kMapperRowColumn && reg < kMapperRowColumn + 16) value = br.row_column[(reg - kMapperRowColumn) / 4];
  else if (reg >= kMapperDimmRankBank && reg < kMapperDimmRankBank + 16)
    value = br.dimm_rank_bank[(reg - kMapperDimmRankBank) / 4];
  else if (reg == kMappingMode) value = br.mapping_mode;
  else if (reg == kRowFieldsLow) value = br.row_fields_low;
  else if (reg == kRowFieldsHigh) value = br.row_fields_high;
  else if (reg == kMapperMask) value = mapper_mask_[s * 2 + b];
  else if (reg == kPopulation) value = population_[s * 2 + b];
  else if (reg == kSpareControl) value = br.spare_control;
  else if (reg == kSpareEnable) value = br.spare_enable;
  else if (reg == kMirrorControl) value = br.mirror_control;
  else return false;
  return true;
}

bool DramDecoder::hub_write(int h, u16 reg, u32 value) {
  // Hubs 0-3, dword-aligned registers from kHubControl to the last data word. Control and index
  // are per hub, and data words go to the entry the hub's index selects.
  if (h < 0 || h > 3 || reg < kHubControl || reg > kHubData + 0xF || (reg & 3)) return false;
  HubRegs& r = hub_regs_[h];
  if (reg == kHubControl) {
    r.control = value;
  } else if (reg == kHubIndex) {
    r.index = value;
  } else {
    // Only the low 4 bits of the index are used.
    const u32 index = r.index & 0xF, word = (reg - kHubData) / 4;
    // Entries 13-15 hold the I/O hubs' peer ranges; a DRAM entry (valid,
    // with a memory node in slot 0) there is out of the DRAM decoder.
    if (word == 0 && index >= kHubDramEntries && (value & 1) && ((value >> 16) & 3)) {
      violation(-1, h, reg, value, text("I/O hub DRAM decoder entry %llu written (13 entries)", index));
      return true;
    }
    // A rejected DRAM entry above does not reach this store.
    hubs_[h].words[index][word] = value;
  }
  return true;
}

bool DramDecoder::hub_read(int h, u16 reg, u32& value) const {
  if (h < 0 || h > 3 || reg < kHubControl || reg > kHubData + 0xF || (reg & 3)) return false;
  const HubRegs& r = hub_regs_[h];
  if (reg == kHubControl) value = r.control;
  else if (reg == kHubIndex) value = r.index;
  else value = hubs_[h].words[r.index & 0xF][(reg - kHubData) / 4];
  return true;
}

// In the machine the limits, the decode enable and the mapper registers are
// plain uncore storage: the decode reads them from there.
void DramDecoder::sync() const {
  // Without a machine, regs_ keeps what csr_write stored.
  if (!machine_) return;
  // TOLM is taken from the first socket that has an uncore.
  regs_.tolm = 0;
  for (int s = 0; s < 4; ++s) {
    const Uncore* u = machine_->uncore(s);
    if (!u) continue;
    if (!regs_.tolm) regs_.tolm = tolm(s);
    const RegisterFile& regs = u->regs();
    SadRegisters& sad = regs_.sad[s];
    sad.dram_enabled = (regs.peek(kSadControl) & kDramEnable) != 0;
    for (int e = 0; e < kSadEntries; ++e) sad.limit[e] = regs.peek(kSadLimit + 4 * e) & 0xFFFF;
    for (int b = 0; b < 2; ++b) {
      BranchRegisters& br = regs_.of(s, b);
      for (int m = 0; m < kMappers; ++m) {
        br.row_column[m] = regs.peek(mc(b, kMapperRowColumn + 4 * m));
        br.dimm_rank_bank[m] = regs.peek(mc(b, kMapperDimmRankBank + 4 * m));
      }
      br.mapping_mode = regs.peek(mc(b, kMappingMode));
      br.row_fields_low = regs.peek(mc(b, kRowFieldsLow));
      br.row_fields_high = regs.peek(mc(b, kRowFieldsHigh));
      br.spare_control = regs.peek(mc(b, kSpareControl));
      br.spare_enable = regs.peek(mc(b, kSpareEnable));
      br.mirror_control = regs.peek(mc(b, kMirrorControl));
    }
  }
}

u64 DramDecoder::tolm(int socket) const {
  if (!machine_) return tolm_;
  const Uncore* u = machine_->uncore(socket);
  const u32 nibble = u ? u->regs().peek(kSadControl) & kTolmNibble : 0;
  // A zero nibble falls back to the tolm given to the constructor; nibble 0xC gives 0xC0000000.
  return nibble ? u64(nibble) << 28 : tolm_;
}

// Emulates byte and word access on dword registers. Reg kHubIndex+1 with size 1 gives shift 8 and
// mask 0xFF00, and a write merges those bits into the current dword.
bool DramDecoder::hub_access(Access& a, int h, bool write, u16 reg, u8 size, u32& value) {
  const u16 dword = reg & ~3u;
  u32 old = 0;
  // Also rejects registers hub_read does not serve.
  if (!hub_read(h, dword, old)) return false;
  const u32 shift = 8 * (reg & 3), mask = ones(size) << shift;
  if (!write) {
    value = (old >> shift) & ones(size);
    return true;
  }
  const size_t before = violations_.size();
  hub_write(h, dword, (old & ~mask) | ((value << shift) & mask));
  for (size_t i = before; i < violations_.size(); ++i)
    if (machine_) machine_->violation(a, Space::Config, true, dword, 4, value, violations_[i].what);
  return true;
}

// Prefers the fabric's hubs. Without a fabric, only the legacy hub at position 0 answers, and
// anything else reads 0.
u32 DramDecoder::hub_peek(int position, u8 dev, u8 fn, u16 reg) const {
  if (!machine_) return 0;
  if (const Fabric* f = machine_->find_device<Fabric>()) return f->ioh_peek(position, dev, fn, reg);
  const LegacyIoh* legacy = machine_->find_device<LegacyIoh>();
  return legacy && position == 0 ? legacy->peek(0, dev, fn, reg) : 0;
}

DramDecoder::HubWindows DramDecoder::hub_windows(int position) const {
  HubWindows w;
  if (!machine_) return w;
  if (const Fabric* f = machine_->find_device<Fabric>()) {
    const auto& iohs = f->desc().iohs;
    w.present = std::find(iohs.begin(), iohs.end(), position) != iohs.end();
  } else {
    w.present = position == 0 && machine_->find_device<LegacyIoh>() != nullptr;
  }
  if (!w.present) return w;
  // ORing in the low 26 bits turns each limit into the last byte of its 64 MiB granule.
  w.tolm_last = hub_peek(position, 20, 0, 0xD0) | 0x3FFFFFFull;
  w.tohm_last = (u64(hub_peek(position, 20, 0, 0xD8)) << 32 | hub_peek(position, 20, 0, 0xD4)) | 0x3FFFFFFull;
  const u32 d110 = hub_peek(position, 20, 0, 0x110);
  // Bits 15:10 of low16 become address bits 31:26, and the low 16 bits of upper become bits 47:32.
  // For example, low16 0x0400 gives 0x04000000.
  const auto window = [](u32 low16, u32 upper) { return (u64(upper & 0xFFFF) << 32) | (u64(low16 & 0xFC00) << 16); };
  w.mmio_high_base = window(d110 & 0xFFFF, hub_peek(position, 20, 0, 0x114));
  // A zero base is replaced by 0xFF0 << 32.
  if (w.mmio_high_base == 0) w.mmio_high_base = 0xFF0ull << 32;
  w.mmio_high_limit = window(d110 >> 16, hub_peek(position, 20, 0, 0x118)) | 0x3FFFFFFull;
  return w;
}

bool DramDecoder::claims(int socket, u64 address) const {
  // Reads the live uncore control register, not regs_. It claims only addresses from 1 MiB up to
  // nibble<<28, and only with DRAM enabled.
  if (!enabled_ || !machine_ || address < kLowMemoryStart) return false;
  const Uncore* u = machine_->uncore(socket);
  if (!u) return false;
  const u32 control = u->regs().peek(kSadControl);
  return (control & kDramEnable) && (control & kTolmNibble) && address < (u64(control & kTolmNibble) << 28);
}

bool DramDecoder::machine_access(Access& a, u32 address, u8 size, u64& value, bool write) {
  // Accesses with no processor (cpu < 0) are never claimed.
  const int socket = a.cpu >= 0 ? machine_->socket_of(a.cpu) : -1;
  if (socket < 0 || !claims(socket, address)) return false;
  const size_t before = violations_.size();
  if (write) {
    // Consecutive writes extend one run: 4 bytes at 0x1000 then 4 at 0x1004 form one 8-byte entry.
    if (!writes_.empty() && writes_.back().address + writes_.back().length == address)
      writes_.back().length += size;
    else
      writes_.push_back({address, size});
  }
  access(socket, address, size, value, write);
  if (!write && !desc_.stuck_bits.empty()) {
    // Data faults act on what the processor reads, cell by cell.
    for (int i = 0; i < size;) {
      const Decoded d = decode_address(regs_, socket, u64(address) + i);
      const int n = d ? std::min<int>(size - i, 32 - int(d.byte)) : 1;
      // regs_ was just synced by the probe inside access.
      if (d) stuck_seen_ += size_t(apply_stuck_bits(desc_.stuck_bits, regs_, socket, machine_->now(), d.cell, d.byte, n, value, 8 * i));
      i += n;
    }
  }
  for (size_t i = before; i < violations_.size(); ++i)
    machine_->violation(a, Space::Mem, write, address, size, write ? value : 0, violations_[i].what);
  return true;
}

bool DramDecoder::mem_read(Access& a, u32 address, u8 size, u64& value) {
  return machine_access(a, address, size, value, false);
}

bool DramDecoder::mem_write(Access& a, u32 address, u8 size, u64 value) {
  return machine_access(a, address, size, value, true);
}

const DecodeRegisters& DramDecoder::registers() const {
  // Syncing first means every decode sees the current uncore storage.
  sync();
  return regs_;
}

// ---------------------------------------------------------------- the store

bool DramDecoder::dimm_usable(const DramCell& c, std::string& why) const {
  // A cell is usable only if its slot holds a DIMM and the rank, bank, row and half-line column
  // fit what the SPD decodes to. t.columns 10 allows 1<<8 = 256 column lines, and below 2 allows
  // none.
  const SlotId slot{c.socket, c.branch, c.smi_half, c.ddr_channel, c.slot};
  const DimmDesc& d = desc_.at(slot);
  if (!d.present) {
    why = "no DIMM at " + slot.name();
    return false;
  }
  const SpdDecoded t = decode_spd(d.spd);
  const u32 col_lines = t.columns >= 2 ? 1u << (t.columns - 2) : 0;
  if (c.rank >= t.ranks || c.bank >= t.banks || c.row >= (1ull << t.rows) || c.column_line >= col_lines) {
    why = "outside the DIMM at " + slot.name() + " (" + c.name() + ")";
    return false;
  }
  return true;
}

DramDecoder::Probe DramDecoder::probe(u64 address, int socket) const {
  Probe p;
  const DecodeRegisters& r = registers();
  p.decoded = decode_address(r, socket, address);
  // The hub target is taken from hub 0 whether or not the decode hits.
  p.hub_target = hub_dram_target(hubs_[0], address);
  if (!p.decoded) {
    p.why = std::string(decode_miss_name(p.decoded.miss)) + ": " + p.decoded.why;
    return p;
  }
  p.usable = dimm_usable(p.decoded.cell, p.why);
  return p;
}

std::array<u8, 32> DramDecoder::cell_bytes(const DramCell& c) const {
  // A cell never written reads as kFill repeated every 4 bytes, low byte first.
  if (auto it = cells_.find(c); it != cells_.end()) return it->second;
  std::array<u8, 32> fill{};
  for (int i = 0; i < 32; ++i) fill[i] = static_cast<u8>(kFill >> (8 * (i & 3)));
  return fill;
}

bool DramDecoder::access(int socket, u64 address, u8 size, u64& value, bool write) {
  if (!enabled_) return false;
  u64 result = 0;
  bool missed = false;
  // Byte by byte only when the access crosses a half line.
  const bool split = ((address & 31) + size) > 32;
  const int pieces = split ? size : 1;
  for (int i = 0; i < pieces; ++i) {
    const u64 at = address + i;
    const u8 n = split ? 1 : size;
    const Probe p = probe(at, socket);
    if (!p.usable) {
      // Only the first miss of an access is logged.
      if (!missed)
        violation(socket, -1, at, write ? static_cast<u32>(value >> (8 * i)) : 0,
                  std::string(write ? "DRAM write" : "DRAM read") + " that reaches no DRAM: " + p.why);
      missed = true;
      // Bytes that reach no DRAM read as all ones.
      if (!write) result |= (n >= 8 ? ~0ull : ((1ull << (8 * n)) - 1)) << (8 * i);
      continue;
    }
    const DramCell& c = p.decoded.cell;
    // A mirrored master's writes land in the slave's cell as well; its
    // reads come from the master, or from the slave when the master's
    // DIMM is dead.
    const std::optional<Decoded> copy = decode_mirror_copy(regs_, p.decoded, at);  // probe synced them
    std::string copy_why;
    const bool copy_ok = copy && *copy && dimm_usable(copy->cell, copy_why);
    if (write) {
      // A dead cell silently drops the write. The mirror copy is written when it decodes, is
      // usable and is not dead.
      if (!cell_dead(c)) store(c, p.decoded.byte, n, value, 8 * i);
      if (copy_ok && !cell_dead(copy->cell)) store(copy->cell, copy->byte, n, value, 8 * i);
    } else if (!cell_dead(c) || (copy_ok && !cell_dead(copy->cell))) {
      // Failover happens only when the master is dead and the copy is usable and alive.
      const bool failover = cell_dead(c);
      if (failover) ++failover_reads_;
      const std::array<u8, 32> bytes = cell_bytes(failover ? copy->cell : c);
      const u32 byte = failover ? copy->byte : p.decoded.byte;
      for (int k = 0; k < n; ++k) result |= u64(bytes[byte + k]) << (8 * (i + k));
    } else {
      ++lost_reads_;
      if (!missed)
        violation(socket, -1, at, 0, "DRAM read of a dead DIMM with no mirror copy (data lost): " + c.name());
      missed = true;
      result |= (n >= 8 ? ~0ull : ((1ull << (8 * n)) - 1)) << (8 * i);
    }
  }
  // A write leaves the caller's value as it was.
  if (!write) value = result;
  return true;
}

void DramDecoder::store(const DramCell& c, u32 byte, int n, u64 value, int shift) {
  auto it = cells_.find(c);
  // A new cell starts from cell_bytes, so bytes not written keep the fill pattern.
  if (it == cells_.end()) it = cells_.emplace(c, cell_bytes(c)).first;
  for (int k = 0; k < n; ++k) it->second[byte + k] = static_cast<u8>(value >> (shift + 8 * k));
}

// Unlike mem_read/mem_write, these take the socket directly and skip claims, the write log and
// stuck bits.
bool DramDecoder::read(int socket, u64 address, u8 size, u64& value) { return access(socket, address, size, value, false); }

bool DramDecoder::write(int socket, u64 address, u8 size, u64 value) { return access(socket, address, size, value, true); }

}  // namespace sim
