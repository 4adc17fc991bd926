/*
 * Decodes fabric addresses on both sides of the links. On the processor side, cpu_target picks an
 * IOL entry and slot from the address, checks the entry's validity, type and parity, and reads a
 * 4-bit target node. probe_config uses that, or the MMCFG direct bits, to route a configuration
 * request and then its answer back to the requester's utility box. On the IOH side, ioh_ranges
 * unpacks the hub's windows from device 20 function 0. ioh_list reads the hub's node lists, and
 * the peer entries come from the DRAM decoder's hub array when there is one, otherwise from the
 * index/data store that ioh_access keeps.
 */
#include "Decoders.h"

#include "../Machine.h"
#include "../devices/LegacyIoh.h"
#include "../devices/Uncore.h"
#include "Fabric.h"
#include "../memory/DramDecoder.h"

namespace sim {

namespace {

constexpr u16 kMmcfgRegister = 0x40E0;
constexpr u16 kPeerIndex = 0x6C, kPeerFirst = 0x70, kPeerLast = 0x7C;
constexpr u16 kLegacyIoList = 0x9C, kBusList = 0xA4;

// XORs every second bit from bit first up to bit bits - 1: first 0 takes the even bits, first 1
// the odd ones.
u32 parity_of(u64 v, int first, int bits) {
  u32 p = 0;
  for (int b = first; b < bits; b += 2) p ^= u32((v >> b) & 1);
  return p;
}

// Size 1 gives 0xFF and size 2 gives 0xFFFF; 4 or more gives all ones, avoiding a shift by 32.
u32 ones(u8 size) { return size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1); }

// Picks the byte at reg & 3 of the dword, so register 0x11D gives bits 15-8.
u32 byte_at(u32 dword, u16 reg) { return (dword >> (8 * (reg & 3))) & 0xFF; }
u32 word_at(u32 dword, u16 reg) { return (dword >> (8 * (reg & 2))) & 0xFFFF; }

}  // namespace

// Names used in the decode failure messages.
const char* resource_name(Resource r) {
  switch (r) {
    case Resource::Bus: return "bus";
    case Resource::LegacyIo: return "legacy I/O";
    case Resource::IohConfig: return "IOH configuration";
    case Resource::IoApic: return "IOAPIC";
    case Resource::MmioLow: return "MMIO-low";
    case Resource::MmioHigh: return "MMIO-high";
  }
  return "?";
}

// ------------------------------------------------------------ CPU side

SadTarget Decoders::cpu_target(int cpu, Resource r, u64 address) const {
  SadTarget t;
  if (!f_.router(cpu)) {
    t.why = "no socket " + std::to_string(cpu);
    return t;
  }
  int entry = -1, slot = 0;
  switch (r) {
    case Resource::Bus:
      // 256 buses in 8 slots of 32: bus 0x45 falls in slot 2.
      if (address < 256) entry = 0, slot = int(address >> 5);
      break;
    case Resource::MmioLow:
      // Below 2 GiB uses entry 1 and up to 0xFC000000 entry 2, with the slot from bits 30-28:
      // 0x90000000 is entry 2, slot 1.
      if (address < 0xFC000000ull) entry = address < 0x80000000ull ? 1 : 2, slot = int((address >> 28) & 7);
      break;
    case Resource::IohConfig:
      // A 16 MiB window in 2 MiB slots: 0xFD600000 is slot 3.
      if (address >= 0xFD000000ull && address <= 0xFDFFFFFFull) entry = 4, slot = int((address >> 21) & 7);
      break;
    case Resource::IoApic:
      // 64 KiB of space in 8 KiB slots: 0x4000 is slot 2.
      if (address < 0x10000) entry = 5, slot = int(address >> 13);
      break;
    case Resource::LegacyIo:
      if (address < 0x10000) entry = 7, slot = int(address >> 13);
      break;
    case Resource::MmioHigh:
      // MMIO-high has no IOL entry, so it always fails here.
      break;
  }
  if (entry < 0) {
    t.why = std::string(resource_name(r)) + " address outside the IOL windows";
    return t;
  }
  t.entry = entry;
  const u32 targets = f_.iol_targets(cpu, entry), attributes = f_.iol_attributes(cpu, entry);
  // The entry's type field must be 4 for buses, 2 for legacy I/O and 1 for the rest.
  const u32 type = entry == 0 ? 4 : (entry == 7 ? 2 : 1);
  // The parity covers 40 bits: the targets in bits 31-0 and the attribute's low byte in bits
  // 39-32.
  const u64 bits = u64(targets) | (u64(attributes & 0xFF) << 32);
  if (!(attributes & 8)) {
    t.why = "IOL entry " + std::to_string(entry) + " not valid";
  } else if ((attributes & 7) != type) {
    t.why = "IOL entry " + std::to_string(entry) + " has type " + std::to_string(attributes & 7);
  } else if (((attributes >> 8) & 1) != parity_of(bits, 0, 40) || ((attributes >> 9) & 1) != parity_of(bits, 1, 40)) {
    t.why = "IOL entry " + std::to_string(entry) + " parity error";
  } else {
    t.ok = true;
    // Eight 4-bit targets, slot k in bits 4k+3 to 4k.
    t.node = int((targets >> (4 * slot)) & 0xF);
  }
  return t;
}

u64 Decoders::mmcfg_base(int cpu) const {
  if (!f_.router(cpu)) return 0;
  // The low 4 bits of 0x40E0 are base bits 31-28: a value of 0xE gives 0xE0000000.
  return u64(f_.machine_->uncore(cpu)->regs().peek(kMmcfgRegister) & 0xF) << 28;
}

ConfigProbe Decoders::probe_config(int cpu, u8 bus) const {
  ConfigProbe p;
  const Machine& m = *f_.machine_;
  if (!f_.router(cpu)) {
    p.why = "no socket " + std::to_string(cpu);
    return p;
  }
  u8 dest;
  // Bus 255 - s is socket s's uncore bus; s is only meaningful for buses 252-255.
  const int s = 255 - bus;
  // The processor's own uncore bus answers without any routing.
  if (bus == 255 - cpu) {
    p.answered = true;
    p.node = cpu;
    return p;
  }
  // Bit 11 - s of 0x40E0 sends the request straight to socket s as destination 4s + 2: bus 253 is
  // s = 2, bit 9, destination 10.
  if (bus >= 252 && (m.uncore(cpu)->regs().peek(kMmcfgRegister) >> (11 - s)) & 1) {
    dest = u8(4 * s + 2);
  } else {
    const SadTarget t = cpu_target(cpu, Resource::Bus, bus);
    if (!t.ok) {
      p.why = t.why;
      return p;
    }
    if (!t.is_ioh()) {
      p.why = "bus decoded to CPU node " + std::to_string(t.node);
      return p;
    }
    // An IOH's destination id is 4 times its node id.
    dest = u8(4 * t.ioh());
  }
  const RouteResult req = f_.route_from_cpu(cpu, f_.desc().request_port, dest);
  if (!req.delivered) {
    p.why = "request: " + req.failure + " [" + req.path + "]";
    return p;
  }
  if (!req.at_cpu) {
    const IohRanges r = ioh_ranges(req.node);
    // A hub that has its own bus assigned answers only for that bus.
    if (r.assigned && r.own_bus != bus) {
      p.why = "IOH " + std::to_string(req.node) + " owns bus " + std::to_string(r.own_bus) + ", not " +
              std::to_string(bus);
      return p;
    }
  }
  // The answer back to the requester's utility box.
  const u8 back = u8(4 * cpu + 2);
  RouteResult resp;
  if (req.at_cpu) {
    // A processor answers from its utility box port.
    resp = f_.route_from_cpu(req.node, Fabric::kUboxPort, back);
  } else {
    // Once the hub's route is committed, bit 4·cpu + 1 of its route word picks link 0 or 1 for the
    // answer; before that it answers on the link the request came in on.
    const int port = f_.ioh_route_committed(req.node) ? int((f_.ioh_route_word(req.node) >> (4 * cpu + 1)) & 1)
                                                      : req.arrival_link;
    const LinkEnd here{false, req.node, port};
    const LinkDesc* l = f_.desc().link_at(here);
    if (!l || !l->usable()) {
      resp.failure = "answer link down at " + here.text();
    } else {
      const LinkEnd& far = FabricDesc::far_end(*l, here);
      // An answer whose far end is not a processor stays undelivered with an empty failure, which
      // is reported as delivered elsewhere.
      resp = far.cpu ? f_.route_from_cpu(far.id, Fabric::link_port(far.link), back) : RouteResult{};
    }
  }
  // The answer must reach the requesting processor itself.
  if (!resp.delivered || !resp.at_cpu || resp.node != cpu) {
    p.why = "answer: " + (resp.failure.empty() ? std::string("delivered elsewhere") : resp.failure);
    return p;
  }
  p.answered = true;
  p.by_ioh = !req.at_cpu;
  p.node = req.node;
  return p;
}

// ------------------------------------------------------------ IOH side

IohRanges Decoders::ioh_ranges(int i) const {
  IohRanges r;
  auto reg = [&](u16 offset) { return f_.ioh_peek(i, 20, 0, offset); };
  const u32 d108 = reg(0x108), d10c = reg(0x10C), d110 = reg(0x110), d11c = reg(0x11C);
  const u32 d120 = reg(0x120), d124 = reg(0x124), d128 = reg(0x128), d134 = reg(0x134);
  // Bit 8 of the word at 0x10A marks the hub as assigned, and its low byte is the bus it owns.
  r.assigned = (word_at(d108, 0x10A) >> 8) & 1;
  r.own_bus = u8(word_at(d108, 0x10A));
  r.bus = {byte_at(d11c, 0x11C), byte_at(d11c, 0x11D)};
  r.sys_bus = {byte_at(d134, 0x134), byte_at(d134, 0x135)};
  auto io = [](u32 dword, u16 base, u16 limit) {
    // Top nibbles give 4 KiB granularity: base byte 0x20 and limit byte 0x3F give 0x2000-0x3FFF.
    return Span{u64(byte_at(dword, base) & 0xF0) << 8, (u64(byte_at(dword, limit) & 0xF0) << 8) | 0xFFF};
  };
  r.legacy_io = io(d108, 0x108, 0x109);
  r.sys_legacy_io = io(d120, 0x120, 0x121);
  auto low = [](u32 dword) {
    // The top byte of each word gives 16 MiB granularity: 0xFE00 gives 0xFE000000, and a limit
    // gets 0xFFFFFF added.
    return Span{u64(word_at(dword, 0) & 0xFF00) << 16, (u64(word_at(dword, 2) & 0xFF00) << 16) | 0xFFFFFF};
  };
  r.mmio_low = low(d10c);
  r.sys_mmio_low = low(d124);
  auto high = [](u32 words, u32 upper_base, u32 upper_limit) {
    // 64 MiB granularity below 4 GiB, with bits 63-32 from separate base and limit registers.
    return Span{(u64(upper_base) << 32) | (u64(word_at(words, 0) & 0xFC00) << 16),
                (u64(upper_limit) << 32) | (u64(word_at(words, 2) & 0xFC00) << 16) | 0x3FFFFFF};
  };
  r.mmio_high = high(d110, reg(0x114), reg(0x118));
  r.sys_mmio_high = high(d128, reg(0x12C), reg(0x130));
  return r;
}

bool Decoders::ioh_claims(int i, Resource res, u64 address) const {
  const IohRanges r = ioh_ranges(i);
  // An unassigned hub and an empty range (base above limit) claim nothing.
  if (!r.assigned) return false;
  switch (res) {
    case Resource::Bus: return r.bus.base <= r.bus.limit && r.bus.contains(address);
    case Resource::LegacyIo: return r.legacy_io.base <= r.legacy_io.limit && r.legacy_io.contains(address);
    case Resource::MmioLow: return r.mmio_low.base <= r.mmio_low.limit && r.mmio_low.contains(address);
    case Resource::MmioHigh: return r.mmio_high.base <= r.mmio_high.limit && r.mmio_high.contains(address);
    // Configuration and IOAPIC space are never claimed by these ranges.
    default: return false;
  }
}

std::optional<std::array<int, 8>> Decoders::ioh_list(int i, bool buses) const {
  const u16 first = buses ? kBusList : kLegacyIoList;
  // Two dwords from device 16, function 1 form 64 bits; bit 0 marks the list valid.
  const u64 packed = u64(f_.ioh_peek(i, 16, 1, first)) | (u64(f_.ioh_peek(i, 16, 1, u16(first + 4))) << 32);
  if (!(packed & 1)) return std::nullopt;
  std::array<int, 8> slots{};
  for (int k = 0; k < 8; ++k) {
    // Field k is 6 bits from bit 6k + 1; field 6 gives node 3, field 7 gives -1.
    const int v = int((packed >> (6 * k + 1)) & 0x3F);
    slots[k] = (v & 1) ? -1 : v / 2;   // an odd value is no node id x 2
  }
  return slots;
}

PeerEntry Decoders::peer_entry(int i, int e) const {
  PeerEntry p;
  // An index out of range yields an invalid entry.
  if (e < 0 || e >= kPeerEntries) return p;
  std::array<u32, 4> w{};
  if (const DramDecoder* d = f_.dram()) {
    // The DRAM decoder's hubs are only 0 to 3.
    if (i < 0 || i > 3) return p;
    w = d->hub(i).words[e];  // the one store of the hub's array
  } else {
    // Without a DRAM decoder the words come from the store that ioh_access writes; a hub never
    // written has no entries.
    auto it = peer_.find(i);
    if (it == peer_.end()) return p;
    w = it->second.words[e];
  }
  p.valid = w[0] & 1;
  p.base = w[2];
  p.limit = w[3];
  // 48 bits of targets, word 0 bits 31-16 then all of word 1, in eight 6-bit fields.
  const u64 slots = u64(w[0] >> 16) | (u64(w[1]) << 16);
  for (int k = 0; k < 8; ++k) p.targets[k] = u8((slots >> (6 * k)) & 0x3F);
  return p;
}

int Decoders::peer_target(int i, u64 address) const {
  // Base and limit are in 64 MiB units: 0x100000000 is unit 64.
  const u64 unit = address >> 26;
  for (int e = 0; e < kPeerEntries; ++e) {
    const PeerEntry p = peer_entry(i, e);
    // The first valid entry that covers the unit wins, and only its first target is used.
    if (p.valid && unit >= p.base && unit <= p.limit) return p.targets[0];
  }
  return -1;
}

bool Decoders::ioh_access(int i, bool write, u8 dev, u8 fn, u16 reg, u8 size, u32& value) {
  // Only device 16, function 1, registers 0x6C-0x7F go to this store; anything else returns false.
  if (dev != 16 || fn != 1 || reg < kPeerIndex || reg > kPeerLast + 3) return false;
  // operator[] creates a zeroed store for the hub on its first access.
  PeerRegs& p = peer_[i];
  const u16 dword = reg & ~3u;
  // 0x6C is the index, and 0x70-0x7C are the four words of the entry that index bits 3-0 select:
  // register 0x78 is word 2.
  u32& target = dword == kPeerIndex ? p.index : p.words[p.index & 0xF][(dword - kPeerFirst) / 4];
  const u32 shift = 8 * (reg & 3), mask = ones(size) << shift;
  // Narrow writes merge into the dword: a 1-byte write at 0x6D changes only bits 15-8.
  if (write) target = (target & ~mask) | ((value << shift) & mask);
  else value = (target >> shift) & ones(size);
  return true;
}

}  // namespace sim
