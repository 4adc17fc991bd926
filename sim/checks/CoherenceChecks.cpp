/*
 * Derives every uncore coherence value a boot should leave from true socket and IOH presence, the
 * CPU model, the hemisphere flag and the IOH option bits, then compares it with the model's uncore
 * registers, the processors' MSRs and the IOHs' settings. check_coherence first works out the
 * mirror slaves, the home agent mode code, the IOH options and the agent and IOH vectors once. It
 * then walks each present socket's two B-boxes, system option registers, router ports, cache
 * slices and debug mask, and last each present IOH. Each mismatch becomes one line of text, and an
 * empty result means the checks passed. coherence_report only reads the same registers back for
 * the boot report and judges nothing.
 */
#include "CoherenceChecks.h"

#include <cstdio>

#include "model/Platform.h"
#include "model/devices/ProcessorSteps.h"
#include "model/devices/Uncore.h"

namespace sim {

namespace {

// Register bases of the two B-boxes; the offsets below are added to either, so box 1's mode
// register is 0x3058.
constexpr u16 kBbox[2] = {0x2000, 0x3000};
constexpr u16 kMode = 0x58, kVector = 0x60, kFixed = 0x64, kIohVector = 0x68, kMirror = 0x6C, kRemap = 0x7C;
constexpr u16 kDebugMask = 0x4D8, kPipeStart = 0x4D4;
constexpr u16 kSystemOption[2] = {0x1048, 0x1848}, kSystemClear[2] = {0x104C, 0x184C};

std::string hex(u64 v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

int bits(u32 v) { return __builtin_popcount(v); }

// The uncore pointer is used unchecked, so s must name a socket that has one.
u32 peek(const Machine& m, int s, u16 offset) { return m.uncore(s)->regs().peek(offset); }

// Slice blocks are 0x800 apart, but slices 8 and up skip ten blocks: slice 7 is at 0x7800, slice 8
// at 0xD000 and slice 9 at 0xD800.
u16 slice_block(int c) { return u16(0x4000 + 0x800 * (c < 8 ? c : c + 10)); }
// Port bit 2 adds 0x800, bit 1 0x200 and bit 0 0x20, so port 5 is at 0x8820 and port 7 at 0x8A20.
u16 router_block(int p) { return u16(0x8000 + 0x800 * ((p >> 2) & 1) + 0x200 * ((p >> 1) & 1) + 0x20 * (p & 1)); }

// Enabled slices: the flags of 0x484 (5 or 4 of them) disable slice i and
// its mirror 9 - i (7 - i).
u32 llc_map(u32 source, int model) {
  // Model 15 has ten slices, the others eight; with ten, source 0x1 clears slices 0 and 9 and
  // leaves 0x1FE.
  const int slices = model == 15 ? 10 : 8;
  u32 enabled = (1u << slices) - 1;
  for (int i = 0; i < slices / 2; ++i)
    if ((source >> i) & 1) enabled &= ~((1u << i) | (1u << (slices - 1 - i)));
  return enabled;
}

u32 core_map(u32 source, int model) { return source & (source >> 16) & (model == 15 ? 0x3FFu : 0xFFu); }

// Bit of node id n in the vectors.
int vector_bit(int code, int n) { return ((code == 4 || code == 5) ? n >> 2 : n >> 1) | ((n & 1) << 3); }

// A remap is needed only with one or two IOHs present, at least one of them IOH 2 or 3.
bool remap_needed(u8 iohs) { return (bits(iohs) == 1 || bits(iohs) == 2) && (iohs & 0xC); }

// Remap table: present IOHs first, then the absent ones, node id 4 x position.
u32 remap_table(u8 iohs) {
  // Fields are 5 bits wide from bit 1; for iohs 0b0100, slot 0 holds 8 (0x10), then absent IOHs 0,
  // 1 and 3 follow with 0, 4 and 12, giving 0xC2010.
  u32 t = 0;
  int slot = 0;
  for (int i = 0; i < 4; ++i)
    if ((iohs >> i) & 1) t |= u32(4 * i) << (1 + 5 * slot++);
  for (int i = 0; i < 4; ++i)
    if (!((iohs >> i) & 1)) t |= u32(4 * i) << (1 + 5 * slot++);
  return t;
}

// Entries the slices of half j share for target t; model 14 uses the fixed table only and gives 0
// for codes 6 and 7.
int pool_size(int model, int code, int s, int j, int t) {
  static const int fixed[6] = {32, 48, 24, 16, 24, 32};
  if (model != 15) return code < 6 ? fixed[code] : 0;
  // For t = 2, j = 0: h = 1, so code 4 gives sockets 0 and 1 48 entries and sockets 2 and 3 16;
  // for t = 3 the parity term makes h = 5 and every socket gets 16.
  const int h = (t >> 1) + 4 * ((t + j) % 2);
  switch (code) {
    case 4: return (s >> 1) == (h >> 1) ? 48 : 16;
    case 5: return (s >> 2) == (h >> 2) ? 32 : 16;
    // Codes 6 and 7 favour socket t / 2 alone, e.g. target 5 favours socket 2.
    case 6: return s == (t >> 1) ? 64 : 32;
    case 7: return s == (t >> 1) ? 32 : 16;
    default: return fixed[code];
  }
}

}  // namespace

// The description's own value wins. A missing 0x880 is derived from CPUID leaf 1 EAX bits 7:4:
// model field 0xF gives 0x03FF03FF, any other 0x00FF00FF. Any other missing offset, or an unknown
// socket, gives 0.
u32 described_uncore(const Platform& p, int socket, u16 offset) {
  for (const ProcessorDesc& d : p.sockets) {
    if (d.socket != socket) continue;
    if (auto it = d.uncore.find(offset); it != d.uncore.end()) return it->second;
    if (offset != 0x880) return 0;
    u32 model = 0;
    if (auto it = d.cpuid.find(1); it != d.cpuid.end()) model = (it->second[0] >> 4) & 0xF;
    return model == 0xF ? 0x03FF03FFu : 0x00FF00FFu;
  }
  return 0;
}

std::vector<std::string> check_coherence(const Machine& m, const Fabric& f, const CoherenceInputs& in) {
  std::vector<std::string> out;
  auto bad = [&](const std::string& where, const std::string& what, u64 got, u64 want) {
    out.push_back(where + ": " + what + " " + hex(got) + ", expected " + hex(want));
  };
  const int model = in.cpu_model;
  const int ncpu = bits(in.cpus), nioh = bits(in.iohs);

  // Mirror slaves (bit 14 of each box's mirror control) and their masters.
  u8 slave[2] = {0, 0};
  bool masters_local = true;
  // Bit 14 of a box's mirror control marks its socket as that box's slave. Bits 4:2 name the
  // master, and a master other than the socket itself clears masters_local.
  for (int s = 0; s < 4; ++s) {
    if (!((in.cpus >> s) & 1)) continue;
    for (int b = 0; b < 2; ++b) {
      const u32 mc = peek(m, s, kBbox[b] + kMirror);
      if (!((mc >> 14) & 1)) continue;
      slave[b] |= u8(1u << s);
      if (int((mc >> 2) & 7) != s) masters_local = false;
    }
  }
  // The home agent mode.
  int code;
  // Hemisphere mode gives 6 on model 15 without mirroring, else 0 with more than two IOHs and 1
  // otherwise. Non-hemisphere mode gives 7 when the flag holds, else 3 or 2 by the same count.
  // E.g. model 14, two IOHs, no hemisphere: code 2.
  if (in.hemisphere) {
    code = (model == 15 && !slave[0] && !slave[1]) ? 6 : (nioh > 2 ? 0 : 1);
  } else {
    const bool flag = model == 15 && ((!slave[0] && !slave[1]) || masters_local) && ((in.ioh_option >> 4) & 1);
    code = flag ? 7 : (nioh > 2 ? 3 : 2);
  }

  // The IOH options the -4 step applies (model 15).
  u32 a = nioh <= 2 ? (in.ioh_option & 1) : 0, b = (in.ioh_option >> 1) & 1, c = (in.ioh_option >> 2) & 1;
  // Options a, b and c are option bits 0, 1 and 2, and a counts only with at most two IOHs. a with
  // b or c, or b under mirroring or outside hemisphere mode, drops b and c.
  if ((a && (b || c)) || (b && (slave[0] || slave[1] || !in.hemisphere))) b = c = 0;
  // The memory stage's workaround step rewrites the hub's option bits when
  // it mirrors: bits 2:1 cleared, bit 0 too for a pair across sockets or
  // any pair in hemisphere mode.
  if (slave[0] || slave[1]) {
    b = c = 0;
    if (!masters_local || in.hemisphere) a = 0;
  }

  // Vectors.
  u32 v0 = 0, v1 = 0, w = 0;
  // Socket s puts node 4s+1 in v0 and node 4s+3 in v0, or in v1 in hemisphere mode. With code 2,
  // sockets 0 and 1 and no hemisphere, nodes 1, 3, 5 and 7 map to bits 8-11; with the count below,
  // v0 = 0x10F00.
  for (int s = 0; s < 4; ++s) {
    if (!((in.cpus >> s) & 1)) continue;
    v0 |= 1u << vector_bit(code, 4 * s + 1);
    (in.hemisphere ? v1 : v0) |= 1u << vector_bit(code, 4 * s + 3);
  }
  v0 |= u32(ncpu - 1) << 16;
  if (in.hemisphere) v1 |= u32(ncpu - 1) << 16;
  // With a remap, the IOHs take slots 0 to nioh-1 and so the vector bits of nodes 0, 4 and so on;
  // without one, IOH i keeps node 4i.
  if (remap_needed(in.iohs)) {
    for (int slot = 0; slot < nioh; ++slot) w |= 1u << vector_bit(code, 4 * slot);
  } else {
    for (int i = 0; i < 4; ++i)
      if ((in.iohs >> i) & 1) w |= 1u << vector_bit(code, 4 * i);
  }

  // The steps device may be absent; its counters are then not judged.
  const ProcessorSteps* steps = m.find_device<ProcessorSteps>();
  for (int s = 0; s < 4; ++s) {
    if (!((in.cpus >> s) & 1)) continue;
    const std::string S = "socket " + std::to_string(s);
    for (int box = 0; box < 2; ++box) {
      const std::string B = S + " B-box " + std::to_string(box);
      const u32 mode = peek(m, s, kBbox[box] + kMode);
      // Box b on socket s has node id 4s+1+2b under the code in bits 7:5; socket 1, box 1, code 2
      // wants 0x47.
      const u32 want_low = u32(code) << 5 | u32(4 * s + 1 + 2 * box);
      if ((mode & 0xFF) != want_low) bad(B, "mode and node id (0x58 bits 7-0)", mode & 0xFF, want_low);
      if ((mode & 0x03000300u) != 0x01000300u) bad(B, "0x58 bits 25, 24, 9, 8", mode & 0x03000300u, 0x01000300u);
      const u32 fixed = peek(m, s, kBbox[box] + kFixed);
      // Under mask 0x008807CD only bit 19 may be set, and bits 5, 4 and 1 must be set.
      if ((fixed & 0x008807CDu) != 0x00080000u || (fixed & 0x32) != 0x32)
        bad(B, "fixed bits (0x64)", fixed & 0x008807FFu, 0x00080032u);
      if (remap_needed(in.iohs) && peek(m, s, kBbox[box] + kRemap) != (remap_table(in.iohs) | 1))
        bad(B, "IOH remap (0x7C)", peek(m, s, kBbox[box] + kRemap), remap_table(in.iohs) | 1);
      // A mirror slave's box must leave both vectors at 0; other boxes carry v1 (box 1 in
      // hemisphere mode) or v0, plus w.
      const bool is_slave = (slave[box] >> s) & 1;
      const u32 vec = peek(m, s, kBbox[box] + kVector), iohv = peek(m, s, kBbox[box] + kIohVector);
      if (is_slave) {
        if (vec != 0 || iohv != 0) bad(B, "mirror slave's vectors (0x60, 0x68 not 0)", vec | iohv, 0);
      } else {
        const u32 want = (box == 1 && in.hemisphere) ? v1 : v0;
        if ((vec & 0x1FFFFF) != want) bad(B, "agent vector (0x60 bits 20-0)", vec & 0x1FFFFF, want);
        if ((iohv & 0xFFFF) != w) bad(B, "IOH vector (0x68 bits 15-0)", iohv & 0xFFFF, w);
      }
    }
    for (int k = 0; k < 2; ++k) {
      const u32 x = ncpu == 1 ? 0x40 : 0;
      if ((peek(m, s, kSystemOption[k]) & 0x1FF) != x)
        bad(S, hex(kSystemOption[k]) + " bits 8-0", peek(m, s, kSystemOption[k]) & 0x1FF, x);
      if (peek(m, s, kSystemClear[k]) != 0) bad(S, hex(kSystemClear[k]), peek(m, s, kSystemClear[k]), 0);
    }
    // With one socket the whole +0x80 word must be 0. With more, bit 26 must be set and bits 1:0
    // must read 3, except on ports 2 and 6, which want them clear.
    for (int p = 0; p < 8; ++p) {
      const u32 v = peek(m, s, router_block(p) + 0x80);
      if (ncpu == 1) {
        if (v != 0) bad(S, "router port " + std::to_string(p) + " +0x80", v, 0);
      } else {
        const u32 want = (p == 2 || p == 6) ? 1u << 26 : (1u << 26 | 3u);
        if ((v & (1u << 26 | 3u)) != want) bad(S, "router port " + std::to_string(p) + " +0x80 bits 26, 1-0", v, want);
      }
    }
    // Slices.
    const u32 llc = llc_map(described_uncore(m.platform(), s, 0x484), model);
    const int width = model == 15 ? 5 : 4;
    // Each half's pool for a target is split over its enabled slices. Pool 32 over three slices
    // gives 11, 11 and 10 entries from 0, 11 and 22. A share of 12 or more is cut to 12, and the
    // remainder is dropped.
    for (int half = 0; half < 2; ++half) {
      const u32 enabled = (llc >> (half * width)) & ((1u << width) - 1);
      const int k = bits(enabled);
      for (int t = 0; t < 8; ++t) {
        int share = 0, rest = 0;
        if (k) {
          const int pool = pool_size(model, code, s, half, t);
          share = pool / k;
          rest = pool % k;
          if (share >= 12) share = 12, rest = 0;
        }
        int start = 0;
        for (int i = 0; i < width; ++i) {
          const int slice = half * width + i;
          const u16 reg = u16(slice_block(slice) + 0x40 + 4 * t);
          const u32 v = peek(m, s, reg);
          // A disabled slice must still hold its described reset value for this target.
          if (!((enabled >> i) & 1)) {
            const u32 reset = described_uncore(m.platform(), s, reg);
            if (v != reset) bad(S, "disabled slice " + std::to_string(slice) + " target " + std::to_string(t) + " written", v, reset);
            continue;
          }
          const int n = share + (rest > 0 ? 1 : 0);
          if (rest > 0) --rest;
          // The entries form a mask of n low bits in 11:0, with the first entry in 21:16; 11
          // entries from 11 give 0x000B07FF.
          const u32 want = ((1u << n) - 1) | u32(start) << 16;
          if ((v & 0x003F0FFFu) != want)
            bad(S, "slice " + std::to_string(slice) + " target " + std::to_string(t) + " allocation", v & 0x003F0FFFu, want);
          start += n;
        }
      }
    }
    // Debug mask options and the processor steps (T11).
    const u32 mask = peek(m, s, kDebugMask);
    const int e = 3 * bits(llc);
    // On model 15 the slice option is clear for codes 1, 6 and 7. On model 14 it is clear for code
    // 1, set for code 3, and otherwise set only with 8 or 6 enabled slices (e = 24 or 18).
    const u32 f = model == 15 ? ((code == 1 || code == 6 || code == 7) ? 0 : 1)
                              : (code == 1 ? 0 : code == 3 ? 1 : (e == 24 || e == 18) ? 1 : 0);
    if (((mask >> 8) & 1) != f) bad(S, "debug mask bit 8 (slice option)", (mask >> 8) & 1, f);
    const int cpu = m.cpu_of_socket(s);
    u64 msr = 0;
    // MSR 0x52 bit 1 must mirror the slice option, and bit 7 must be set.
    if (!m.msr_value(cpu, 0x52, msr)) {
      out.push_back(S + ": MSR 0x52 missing");
    } else if (((msr >> 1) & 1) != ((mask >> 8) & 1) || !((msr >> 7) & 1)) {
      bad(S, "MSR 0x52 bits 7 and 1 (-3 step)", msr & 0x82, 0x80 | ((mask >> 8) & 1) << 1);
    }
    if (steps && steps->steps(s).step3_writes == 0) out.push_back(S + ": the -3 step never ran");
    if (model == 15) {
      // Bit 30 holds a, bit 29 c and bit 28 b.
      const u32 want_opts = a << 2 | c << 1 | b;
      if (((mask >> 28) & 7) != want_opts) bad(S, "debug mask bits 30-28 (IOH options)", (mask >> 28) & 7, want_opts);
      const u64 opts = (mask >> 28) & 7;
      u64 m55 = 0, m56 = 0;
      if (!m.msr_value(cpu, 0x55, m55) || !m.msr_value(cpu, 0x56, m56)) {
        out.push_back(S + ": MSR 0x55 or 0x56 missing");
      } else {
        // MSR 0x55 repeats the mask's three option bits in 25:23 and 57:55. MSR 0x56 bits 29:28
        // and 61:60 must all be set when mask bit 28 is set, and all clear otherwise.
        const u64 f55 = (m55 >> 23 & 7) | (m55 >> 55 & 7) << 3, w55 = opts | opts << 3;
        if (f55 != w55) bad(S, "MSR 0x55 bits 57-55 and 25-23 (-4 step)", f55, w55);
        const u64 f56 = (m56 >> 28 & 3) | (m56 >> 60 & 3) << 2, w56 = ((mask >> 28) & 1) ? 0xF : 0;
        if (f56 != w56) bad(S, "MSR 0x56 bits 61-60 and 29-28 (-4 step)", f56, w56);
      }
      if (steps && steps->steps(s).step4_writes == 0) out.push_back(S + ": the -4 step never ran");
      if ((peek(m, s, 0x294) & 1) != 0) out.push_back(S + ": the -4 step left uncore 0x294 bit 0 set");
    }
    if (steps && steps->steps(s).locked_writes) out.push_back(S + ": MSR 0x55/0x56 written outside the window");
    // Non-SBSP sockets may hold 0 or all ones here.
    if (s != in.sbsp && peek(m, s, kPipeStart) != 0 && peek(m, s, kPipeStart) != 0xFFFFFFFFu)
      bad(S, "pipe start register after the steps", peek(m, s, kPipeStart), 0);
  }

  // IOHs.
  for (int i = 0; i < 4; ++i) {
    if (!((in.iohs >> i) & 1)) continue;
    const std::string H = "IOH " + std::to_string(i);
    const u32 route = f.ioh_route_word(i);  // held by the hub, not in its register file
    int la[4], lb[4], na = 0, nb = 0;
    for (int s = 0; s < 4; ++s)
      if ((in.cpus >> s) & 1) (((route >> (4 * s + 1)) & 7) == 0 ? la[na++] : lb[nb++]) = s;
    u32 pa = 2, pb = 2;
    // Only with two sockets on each side does the value leave 2: la = {0, 2} gives 3, la = {0, 1}
    // gives 2.
    if (na == 2 && nb == 2) pa = ((la[0] ^ la[1]) >> 1) + 2, pb = ((lb[0] ^ lb[1]) >> 1) + 2;
    const u32 fixed = (code == 4 || code == 5) ? 0 : 0x492;
    // A port is checked only when some socket routes to it.
    if (na && f.ioh_peek(i, 16, 1, 0xB0) != (pa << 12 | fixed))
      bad(H, "port 0 setting (0xB0)", f.ioh_peek(i, 16, 1, 0xB0), pa << 12 | fixed);
    if (nb && f.ioh_peek(i, 16, 1, 0xB4) != (pb << 12 | fixed))
      bad(H, "port 1 setting (0xB4)", f.ioh_peek(i, 16, 1, 0xB4), pb << 12 | fixed);
    if (f.ioh_peek(i, 16, 1, 0x4C) & (3u << 13)) bad(H, "0x4C bits 14-13", f.ioh_peek(i, 16, 1, 0x4C) & 0x6000, 0);
    for (u16 reg : {u16(0x58), u16(0x5C)})
      if (f.ioh_peek(i, 16, 1, reg) != 0) bad(H, hex(reg), f.ioh_peek(i, 16, 1, reg), 0);
  }
  return out;
}

std::vector<std::string> coherence_report(const Machine& m, const Fabric* f) {
  std::vector<std::string> lines;
  const ProcessorSteps* steps = m.find_device<ProcessorSteps>();
  for (const ProcessorDesc& d : m.platform().sockets) {
    const int s = d.socket;
    if (!m.uncore(s)) continue;
    // Judges nothing: prints box 0's code and both boxes' node ids, option bits 30, 29 and 28 in
    // that order, both vectors, and slice 0 target 0's entry count and first entry.
    const u32 mode0 = peek(m, s, 0x2058), mode1 = peek(m, s, 0x3058);
    const u32 mask = peek(m, s, kDebugMask);
    u32 alloc = 0;
    for (int t = 0; t < 8; ++t) alloc = alloc ? alloc : peek(m, s, u16(0x4040 + 4 * t));
    char b[256];
    std::snprintf(b, sizeof b,
                  "socket %d: home agent mode %u (nodes %u, %u), slice option %u, IOH options %u%u%u, "
                  "vectors 0x%X 0x%X, IOH vector 0x%X 0x%X, slice 0 target 0: %u entries from %u",
                  s, (mode0 >> 5) & 7, mode0 & 0x1F, mode1 & 0x1F, (mask >> 8) & 1, (mask >> 30) & 1, (mask >> 29) & 1,
                  (mask >> 28) & 1, peek(m, s, 0x2060) & 0x1FFFFF, peek(m, s, 0x3060) & 0x1FFFFF,
                  peek(m, s, 0x2068) & 0xFFFF, peek(m, s, 0x3068) & 0xFFFF,
                  unsigned(bits(peek(m, s, 0x4040) & 0xFFF)), (peek(m, s, 0x4040) >> 16) & 0x3F);
    std::string line = b;
    if (steps)
      line += ", steps -3 " + std::to_string(steps->steps(s).step3_writes) + " -4 " +
              std::to_string(steps->steps(s).step4_writes);
    lines.push_back(line);
  }
  // IOH lines come from the fabric's description; without a fabric only socket lines are returned.
  if (f)
    for (int i : f->desc().iohs) {
      char b[96];
      std::snprintf(b, sizeof b, "IOH %d: port settings 0x%X 0x%X", i, f->ioh_peek(i, 16, 1, 0xB0),
                    f->ioh_peek(i, 16, 1, 0xB4));
      lines.push_back(b);
    }
  return lines;
}

}  // namespace sim
