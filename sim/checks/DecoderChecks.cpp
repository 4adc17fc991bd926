/*
 * Judges the fabric's address decoders against true CPU and IOH presence. Every sampled bus, I/O
 * port, IOH configuration, IOAPIC and MMIO address must reach one present IOH the same way from
 * every CPU, and that IOH must be the one whose ranges claim it. check_decoders reads each present
 * IOH's ranges once into a DecoderScene and hands it to helpers lettered (a) to (h). These also
 * compare the hubs' target lists with the CPUs', the reported ranges with the registers, the peer
 * decoders, the legacy IOH's hold on bus 0 and port 0, and config reads of each IOH's first bus.
 * Problems come back as text; empty means passed.
 */
#include "DecoderChecks.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace sim {

namespace {

std::string hex(u64 v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

std::string span_text(const Span& s) { return "[" + hex(s.base) + ", " + hex(s.limit) + "]"; }

template <typename T>
T field(const u8* block, u32 offset) {
  T v;
  std::memcpy(&v, block + offset, sizeof v);
  return v;
}

// The addresses sampled per resource: the decoders' finest granule.
struct Sweep {
  Resource r;
  u64 first, last, step;
};
// Every bus is sampled, plus 16 samples each of I/O ports, IOAPIC and the configuration window,
// and MMIO-low every 16 MiB. check_reported_ranges picks entries 2 and 3 by index, so the order
// here matters.
constexpr Sweep kIolSweeps[] = {
    {Resource::Bus, 0, 247, 1},                         // 248-255: the CPUs' own buses
    {Resource::LegacyIo, 0, 0xFFFF, 0x1000},
    {Resource::IohConfig, 0xFD000000, 0xFDFFFFFF, 0x100000},
    {Resource::IoApic, 0, 0xFFFF, 0x1000},
    {Resource::MmioLow, 0, 0xFBFFFFFF, 0x1000000},
};
// MMIO-high is sampled every 64 MiB from 0xFC0 << 32 to just below 0xFF0 << 32, 3072 addresses;
// the peer check uses the same step.
constexpr u64 kMmioHighFirst = 0xFC0ull << 32, kMmioHighLast = (0xFF0ull << 32) - 1, kMmioHighStep = 1ull << 26;

// Only these resources are claimed by an IOH's own ranges; configuration and IOAPIC slots are
// judged by target alone.
bool claimable(Resource r) {
  return r == Resource::Bus || r == Resource::LegacyIo || r == Resource::MmioLow || r == Resource::MmioHigh;
}

// Called only with claimable resources, so any other resource falls to MMIO-high.
Span system_span(const IohRanges& r, Resource res) {
  switch (res) {
    case Resource::Bus: return r.sys_bus;
    case Resource::LegacyIo: return r.sys_legacy_io;
    case Resource::MmioLow: return r.sys_mmio_low;
    default: return r.sys_mmio_high;
  }
}

// The IOHs whose own ranges claim an address.
std::vector<int> claimants(const Decoders& d, const FabricTruth& t, Resource r, u64 x) {
  std::vector<int> out;
  for (int i = 0; i < 4; ++i)
    if (t.has_ioh(i) && d.ioh_claims(i, r, x)) out.push_back(i);
  return out;
}

}  // namespace

// IOH entries lie 210 bytes apart from 0x801 with their ranges at byte 44, so IOH 2's bus base is
// at 0x9D1. The block must therefore reach 0xACD bytes; the system ranges lie at 0x043 to 0x060.
ReportedRanges reported_ranges(const u8* block) {
  ReportedRanges r;
  for (int i = 0; i < 4; ++i) {
    const u32 at = 0x801 + 210 * i + 44;
    ReportedRanges::Ioh& h = r.ioh[i];
    h.bus = {field<u8>(block, at), field<u8>(block, at + 1)};
    h.legacy_io = {field<u16>(block, at + 2), field<u16>(block, at + 4)};
    h.config = {field<u32>(block, at + 6), field<u32>(block, at + 10)};
    h.io_apic = {field<u16>(block, at + 14), field<u16>(block, at + 16)};
    h.mmio_low = {field<u32>(block, at + 18), field<u32>(block, at + 22)};
    h.mmio_high = {field<u64>(block, at + 26), field<u64>(block, at + 34)};
  }
  r.bus = {field<u8>(block, 0x043), field<u8>(block, 0x044)};
  r.legacy_io = {field<u16>(block, 0x045), field<u16>(block, 0x047)};
  r.mmio_low = {field<u32>(block, 0x049), field<u32>(block, 0x04D)};
  r.mmio_high = {field<u64>(block, 0x051), field<u64>(block, 0x059)};
  return r;
}

namespace {

// What every part of the decoder check looks at.
struct DecoderScene {
  // Holds references, so a scene must not outlive the arguments of check_decoders.
  const Fabric& f;
  const FabricTruth& t;
  const DecoderExpect& expect;
  const Decoders& d;
  int lioh;
  int sbsp;
  // One entry per present IOH, iterated in IOH order.
  std::map<int, IohRanges> ranges;
};

// (a)-(c): every decoded address of the IOL resources, from every CPU.
void check_iol_sweeps(const DecoderScene& sc, std::vector<std::string>& bad) {
  const FabricTruth& t = sc.t;
  const DecoderExpect& expect = sc.expect;
  const Decoders& d = sc.d;
  const int lioh = sc.lioh;
  const int sbsp = sc.sbsp;
  const auto& ranges = sc.ranges;
  for (Sweep s : kIolSweeps) {
    if (s.r == Resource::MmioLow) s.first = d.mmcfg_base(sbsp);   // below it: memory, not decoded
    const char* name = resource_name(s.r);
    int reported_count = 0;
    std::map<int, int> slots_per_ioh;
    // Sampling a resource stops after four complaints.
    for (u64 x = s.first; x <= s.last && reported_count < 4; x += s.step) {
      // (a) one valid target, the same from every CPU.
      const SadTarget ref = d.cpu_target(sbsp, s.r, x);
      if (!ref.ok) {
        bad.push_back(std::string("(a) ") + name + " " + hex(x) + ": socket " + std::to_string(sbsp) + ": " + ref.why);
        ++reported_count;
        continue;
      }
      // A CPU that disagrees is reported, and the sample still goes on to the target checks.
      for (int c = 0; c < 4; ++c) {
        if (!t.has_cpu(c) || c == sbsp) continue;
        const SadTarget other = d.cpu_target(c, s.r, x);
        if (!other.ok || other.node != ref.node) {
          bad.push_back(std::string("(a) ") + name + " " + hex(x) + ": socket " + std::to_string(c) + " sends to " +
                        (other.ok ? "node " + std::to_string(other.node) : other.why) + ", socket " +
                        std::to_string(sbsp) + " to node " + std::to_string(ref.node));
          ++reported_count;
        }
      }
      if (!ref.is_ioh() || !t.has_ioh(ref.ioh())) {
        bad.push_back(std::string("(a) ") + name + " " + hex(x) + " goes to node " + std::to_string(ref.node) +
                      ", not a present IOH");
        ++reported_count;
        continue;
      }
      // Samples per target IOH; only the configuration and IOAPIC sweeps use the counts, after the
      // loop.
      slots_per_ioh[ref.ioh()]++;
      if (!claimable(s.r)) continue;
      // (b) at most one claimant; (c) the target is it, or the legacy IOH.
      const std::vector<int> who = claimants(d, t, s.r, x);
      if (who.size() > 1) {
        bad.push_back(std::string("(b) ") + name + " " + hex(x) + " claimed by IOHs " + std::to_string(who[0]) +
                      " and " + std::to_string(who[1]));
        ++reported_count;
      }
      // An unclaimed sample belongs to the legacy IOH; with two claimants the lower-numbered one
      // is taken.
      const int owner = who.empty() ? lioh : who[0];
      if (ref.ioh() != owner) {
        bad.push_back(std::string("(c) ") + name + " " + hex(x) + " sent to IOH " + std::to_string(ref.ioh()) +
                      ", claimed by " + (who.empty() ? "none (legacy IOH " + std::to_string(lioh) + ")"
                                                     : "IOH " + std::to_string(owner)));
        ++reported_count;
      }
      // An unclaimed address inside the legacy IOH's system range is a gap unless the expectation
      // allows gaps.
      if (who.empty() && !expect.gaps_allowed && ranges.count(lioh) &&
          system_span(ranges.at(lioh), s.r).contains(x)) {
        bad.push_back(std::string("(b) ") + name + " " + hex(x) + " inside the system range but claimed by none");
        ++reported_count;
      }
    }
    // Each present IOH must receive at least one configuration and one IOAPIC sample.
    if (s.r == Resource::IohConfig || s.r == Resource::IoApic) {
      for (int i = 0; i < 4; ++i)
        if (t.has_ioh(i) && slots_per_ioh[i] == 0)
          bad.push_back(std::string("(c) ") + name + ": IOH " + std::to_string(i) + " has no slot");
    }
  }

}

// (b) MMIO-high: no double claims, no gaps inside the system range.
void check_mmio_high_claims(const DecoderScene& sc, std::vector<std::string>& bad) {
  const FabricTruth& t = sc.t;
  const DecoderExpect& expect = sc.expect;
  const Decoders& d = sc.d;
  const int lioh = sc.lioh;
  const auto& ranges = sc.ranges;
  // Only claims are judged here, not CPU targets; the first double claim or gap ends the walk, so
  // this yields at most one line.
  for (u64 x = kMmioHighFirst; x <= kMmioHighLast; x += kMmioHighStep) {
    const std::vector<int> who = claimants(d, t, Resource::MmioHigh, x);
    if (who.size() > 1) {
      bad.push_back("(b) MMIO-high " + hex(x) + " claimed by IOHs " + std::to_string(who[0]) + " and " +
                    std::to_string(who[1]));
      break;
    }
    if (who.empty() && !expect.gaps_allowed && ranges.count(lioh) &&
        ranges.at(lioh).sys_mmio_high.contains(x)) {
      bad.push_back("(b) MMIO-high " + hex(x) + " inside the system range but claimed by none");
      break;
    }
  }
}

// (d) the hub's lists are the CPUs' lists.
void check_hub_lists(const DecoderScene& sc, int i, std::vector<std::string>& bad) {
  const Fabric& f = sc.f;
  const Decoders& d = sc.d;
  const int sbsp = sc.sbsp;
  const std::string ioh = "IOH " + std::to_string(i);
  // Buses use the SBSP's IOL target entry 0 and legacy I/O entry 7. Slot k must equal bits 4k+3:4k
  // of that word, so 0x40 names node 4 in slot 1.
  for (bool buses : {true, false}) {
    const auto list = d.ioh_list(i, buses);
    const int entry = buses ? 0 : 7;
    const u32 cpu_list = f.iol_targets(sbsp, entry);
    if (!list) {
      bad.push_back("(d) " + ioh + (buses ? " bus" : " legacy I/O") + " list not valid");
      continue;
    }
    for (int k = 0; k < 8; ++k)
      if ((*list)[k] != int((cpu_list >> (4 * k)) & 0xF))
        bad.push_back("(d) " + ioh + (buses ? " bus" : " legacy I/O") + " list slot " + std::to_string(k) + " = " +
                      std::to_string((*list)[k]) + ", CPU list " + std::to_string((cpu_list >> (4 * k)) & 0xF));
  }
}

// (e) what the firmware reported = what the hub claims.
void check_reported_ranges(const DecoderScene& sc, int i, const ReportedRanges& reported,
                           std::vector<std::string>& bad) {
  const Decoders& d = sc.d;
  const int lioh = sc.lioh;
  const int sbsp = sc.sbsp;
  const IohRanges& r = sc.ranges.at(i);
  const std::string ioh = "IOH " + std::to_string(i);
  const ReportedRanges::Ioh& rep = reported.ioh[i];
  const std::pair<const char*, std::pair<Span, Span>> own[] = {
      {"bus", {rep.bus, r.bus}},
      {"legacy I/O", {rep.legacy_io, r.legacy_io}},
      {"MMIO-low", {rep.mmio_low, r.mmio_low}},
      {"MMIO-high", {rep.mmio_high, r.mmio_high}},
      {"system bus", {reported.bus, r.sys_bus}},
      {"system legacy I/O", {reported.legacy_io, r.sys_legacy_io}},
      {"system MMIO-low", {reported.mmio_low, r.sys_mmio_low}},
      {"system MMIO-high", {reported.mmio_high, r.sys_mmio_high}},
  };
  // Base and limit must match exactly; the system spans are compared for each IOH against that
  // hub's own view of them.
  for (const auto& [what, spans] : own)
    if (spans.first.base != spans.second.base || spans.first.limit != spans.second.limit)
      bad.push_back("(e) " + ioh + " " + what + ": reported " + span_text(spans.first) + ", registers claim " +
                    span_text(spans.second));
  // IOH configuration and IOAPIC: every slot inside the reported range
  // goes to this hub; a slot no present hub reports goes to the legacy IOH.
  const std::pair<Resource, int> sad[] = {{Resource::IohConfig, 2}, {Resource::IoApic, 3}};
  // A sample belongs to the last hub in IOH order whose non-empty reported range holds it. This
  // hub judges its own samples and, as legacy IOH, the unowned ones; the SBSP must send each to
  // it, and the first miss ends that resource.
  for (const auto& [res, sweep] : sad) {
    const Sweep& sw = kIolSweeps[sweep];
    for (u64 x = sw.first; x <= sw.last; x += sw.step) {
      int owner = -1;
      for (const auto& [k, unused] : sc.ranges) {
        const Span s = res == Resource::IohConfig ? reported.ioh[k].config : reported.ioh[k].io_apic;
        if (s.base <= s.limit && s.contains(x)) owner = k;
      }
      if (owner != i && !(owner < 0 && i == lioh)) continue;
      const SadTarget tg = d.cpu_target(sbsp, res, x);
      if (!tg.is_ioh() || tg.ioh() != i) {
        bad.push_back("(e) " + ioh + " " + resource_name(res) + " " + hex(x) + ": reported " +
                      (owner < 0 ? std::string("by no hub") : span_text(owner == i ? (res == Resource::IohConfig
                                                                                     ? rep.config
                                                                                     : rep.io_apic)
                                                                        : Span{})) +
                      ", the IOL sends it to node " + std::to_string(tg.node));
        break;
      }
    }
  }
}

// (g) the peer decoder.
void check_peer_decoder(const DecoderScene& sc, int i, std::vector<std::string>& bad) {
  const FabricTruth& t = sc.t;
  const DecoderExpect& expect = sc.expect;
  const Decoders& d = sc.d;
  const std::string ioh = "IOH " + std::to_string(i);
  // Earlier valid entries, kept for the overlap test; bounds are inclusive, so sharing one address
  // counts as overlap.
  std::vector<PeerEntry> valid;
  for (int e = 0; e < Decoders::kPeerEntries; ++e) {
    const PeerEntry p = d.peer_entry(i, e);
    if (!p.valid) continue;
    // An entry whose slot 0 names a memory node is the hub's DRAM decoder
    // (the memory map's; checks/MapChecks.h judges it).
    if ((p.targets[0] & 3) != 0) continue;
    // IOH k is node 4k, so a target must name a present IOH other than this hub.
    const int target = p.targets[0];
    for (u8 tg : p.targets)
      if (tg != target) bad.push_back("(g) " + ioh + " peer entry " + std::to_string(e) + " has mixed targets");
    if ((target & 3) != 0 || !t.has_ioh(target >> 2) || (target >> 2) == i)
      bad.push_back("(g) " + ioh + " peer entry " + std::to_string(e) + " targets node " + std::to_string(target));
    for (const PeerEntry& q : valid)
      if (p.base <= q.limit && q.base <= p.limit)
        bad.push_back("(g) " + ioh + " peer entry " + std::to_string(e) + " overlaps another");
    valid.push_back(p);
  }
  // Each other hub's MMIO span that the expectation says this decoder forwards is sampled every 64
  // MiB and must go to node 4k. A span under 64 MiB is sampled at its base only, and the first
  // miss stops that span.
  for (const auto& [k, rk] : sc.ranges) {
    if (k == i) continue;
    for (const auto& [wanted, span, what] :
         {std::tuple{expect.peer_mmio_low, rk.mmio_low, "MMIO-low"},
          std::tuple{expect.peer_mmio_high, rk.mmio_high, "MMIO-high"}}) {
      if (!wanted || span.base > span.limit) continue;
      for (u64 x = span.base; x <= span.limit; x += kMmioHighStep) {
        const int got = d.peer_target(i, x);
        if (got != 4 * k) {
          bad.push_back("(g) " + ioh + " sends IOH " + std::to_string(k) + "'s " + what + " " + hex(x) +
                        " to node " + std::to_string(got));
          break;
        }
      }
    }
  }
}

// (f) the legacy IOH owns bus 0 and port 0.
void check_legacy_ioh(const DecoderScene& sc, std::vector<std::string>& bad) {
  const Decoders& d = sc.d;
  const int lioh = sc.lioh;
  if (!d.ioh_claims(lioh, Resource::Bus, 0)) bad.push_back("(f) legacy IOH does not claim bus 0");
  if (!d.ioh_claims(lioh, Resource::LegacyIo, 0)) bad.push_back("(f) legacy IOH does not claim I/O port 0");
}

// (h) every CPU reaches each IOH on its first bus.
void check_reachability(const DecoderScene& sc, std::vector<std::string>& bad) {
  const FabricTruth& t = sc.t;
  const Decoders& d = sc.d;
  // Only IOHs given a bus are probed; each present CPU's config read of that bus must be answered
  // by this IOH and not by a socket.
  for (const auto& [i, r] : sc.ranges) {
    if (!r.assigned) continue;
    for (int c = 0; c < 4; ++c) {
      if (!t.has_cpu(c)) continue;
      const ConfigProbe p = d.probe_config(c, u8(r.bus.base));
      if (!p.answered || !p.by_ioh || p.node != i)
        bad.push_back("(h) socket " + std::to_string(c) + " reading bus " + std::to_string(r.bus.base) + " of IOH " +
                      std::to_string(i) + ": " +
                      (p.answered ? (p.by_ioh ? "IOH " : "socket ") + std::to_string(p.node) + " answered" : p.why));
    }
  }
}

}  // namespace

std::vector<std::string> check_decoders(const Fabric& f, const FabricTruth& t, const DecoderExpect& expect,
                                        const ReportedRanges* reported) {
  std::vector<std::string> bad;
  // The legacy IOH comes from the expectation and the SBSP from the truth.
  DecoderScene sc{f, t, expect, f.decoders(), expect.legacy_ioh, t.sbsp, {}};
  for (int i = 0; i < 4; ++i)
    if (t.has_ioh(i)) sc.ranges[i] = sc.d.ioh_ranges(i);

  // Lines come out in this order: sweeps, MMIO-high claims, then for each IOH its bus, lists,
  // reported ranges and peer decoder, then the legacy IOH and reachability.
  check_iol_sweeps(sc, bad);
  check_mmio_high_claims(sc, bad);
  for (const auto& [i, r] : sc.ranges) {
    if (!r.assigned) bad.push_back("(h) IOH " + std::to_string(i) + " was never given its own bus");
    check_hub_lists(sc, i, bad);
    // Runs only when the caller passed decoded reported ranges.
    if (reported) check_reported_ranges(sc, i, *reported, bad);
    check_peer_decoder(sc, i, bad);
  }
  check_legacy_ioh(sc, bad);
  check_reachability(sc, bad);
  return bad;
}

}  // namespace sim
