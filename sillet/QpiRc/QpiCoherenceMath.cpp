// Coherence set-up values from plain inputs (see QpiCoherenceMath.h).
#include "QpiRc/QpiCoherenceMath.h"

#include "frame/HostParm.h"

namespace sillet {

// Each pass clears the lowest set bit, so the loop runs once per set bit; 0b1011 gives 3.
u8 CountBits(u32 v) {
  u8 n = 0;
  for (; v != 0; v &= v - 1) n++;
  return n;
}

// Hemisphere gives 6 only on model 15 with no mirror slaves in either box, else 0 or 1 by IOH
// count. Otherwise 7 needs model 15, IOH option bit 4, and either no slaves or all masters local;
// failing that, 3 or 2.
u8 ChooseBboxModeCode(const BboxModeInputs& in) {
  const bool model15 = in.cpuModel == WSM_EX_MODEL;
  if (in.hemisphere) {
    if (model15 && in.bbox0Mask == 0 && in.bbox1Mask == 0) return 6;
    return in.iohCount > 2 ? 0 : 1;
  }
  bool flag = model15;
  if ((in.bbox0Mask | in.bbox1Mask) != 0 && !in.mastersLocal) flag = false;
  if (!in.iohOptionBit4) flag = false;
  if (flag) return 7;
  return in.iohCount > 2 ? 3 : 2;
}

u8 SliceCount(u8 cpuModel) { return cpuModel == WSM_EX_MODEL ? 10 : 8; }
u8 SlicesPerHalf(u8 cpuModel) { return cpuModel == WSM_EX_MODEL ? 5 : 4; }

u16 LlcMapOf(u32 reg484, u8 cpuModel) {
  const u8 slices = SliceCount(cpuModel);
  const u8 flags = slices / 2;
  // The low slices/2 bits flag disabled slices. On model 15, bit 1 set disables slices 1 and 8, so
  // the map is 0x3FF & ~0x102 = 0x2FD.
  u32 disabled = reg484 & ((1u << flags) - 1);
  for (u8 i = 0; i < flags; i++)
    if (disabled & (1u << i)) disabled |= 1u << (slices - 1 - i);
  return u16(~disabled & ((1u << slices) - 1));
}

u16 CoreMapOf(u32 reg880, u8 cpuModel) {
  // A core counts as enabled only when both bit i and bit 16 + i of the register are set.
  return u16(reg880 & (reg880 >> 16) & (cpuModel == WSM_EX_MODEL ? 0x3FFu : 0xFFu));
}

u8 LlcSliceOptionBit(u8 cpuModel, u8 modeCode, u8 e) {
  // On model 15 only the mode code decides, and e is ignored.
  if (cpuModel == WSM_EX_MODEL) return (modeCode == 1 || modeCode == 6 || modeCode == 7) ? 0 : 1;
  switch (modeCode) {
    case 0:
    case 2:
    case 4:
    case 5: return (e == 24 || e == 18) ? 1 : 0;
    case 1: return 0;
    case 3: return 1;
    default: return kNoSliceOption;
  }
}

u8 SlicePoolSize(u8 cpuModel, u8 modeCode, u8 socket, u8 half, u8 target) {
  // Indexed by mode code; models other than 15 accept codes 0-5 only and get 0 otherwise.
  static constexpr u8 kFixed[6] = {32, 48, 24, 16, 24, 32};
  if (cpuModel != WSM_EX_MODEL) return modeCode < 6 ? kFixed[modeCode] : 0;
  // h puts target / 2 in bits 1-0 and the parity of target + half in bit 2. Target 3, half 0 gives
  // h = 5; in mode 4, socket 2 then compares 1 with 2 and gets 16.
  const u8 h = u8((target >> 1) + 4 * ((target + half) % 2));
  switch (modeCode) {
    case 0:
    case 1:
    case 2:
    case 3: return kFixed[modeCode];
    case 4: return (socket >> 1) == (h >> 1) ? 48 : 16;
    case 5: return (socket >> 2) == (h >> 2) ? 32 : 16;
    case 6: return socket == (target >> 1) ? 64 : 32;
    default: return socket == (target >> 1) ? 32 : 16;
  }
}

void SliceAllocationFields(u8 pool, u8 enabled, u8 width, u32 fields[5]) {
  const u8 k = CountBits(enabled & ((1u << width) - 1));
  if (k == 0) return;
  // Pool 16 over 5 enabled slices gives share 3 and rest 1. The first enabled slice takes 4
  // entries (0xF at start 0), the rest 3 each at starts 4, 7, 10 and 13.
  u32 share = pool / k, rest = pool % k;
  // With 12 or more per slice, each slice takes exactly 12 and the remainder is dropped, so n
  // never exceeds the 12-bit field.
  if (share >= 12) {
    share = 12;
    rest = 0;
  }
  u32 start = 0;
  for (u8 i = 0; i < width; i++) {
    if (!(enabled & (1u << i))) continue;
    u32 n = share;
    if (rest != 0) {
      n++;
      rest--;
    }
    fields[i] = ((1u << n) - 1) | (start << 16);
    start += n;
  }
}

u8 NidToVectorBit(u8 modeCode, u8 nid) {
  // Modes 4 and 5 use nid >> 2, the others nid >> 1; nid bit 0 goes to bit 3. Mode 0 with nid 13
  // gives 6 | 8 = 14.
  const u8 high = (modeCode == 4 || modeCode == 5) ? u8(nid >> 2) : u8(nid >> 1);
  return u8(high | ((nid & 1) << 3));
}

bool IohRemapNeeded(u8 iohMask) {
  const u8 n = CountBits(iohMask & 0xF);
  // A remap only when one or two IOHs are present and one of them is IOH 2 or 3.
  return (n == 1 || n == 2) && (iohMask & 0xC) != 0;
}

IohRemap BuildIohRemap(u8 iohMask) {
  IohRemap r{0, 0};
  u8 slot = 0;
  for (u8 pass = 0; pass < 2; pass++)
    for (u8 i = 0; i < 4; i++) {
      const bool present = (iohMask >> i) & 1;
      // Pass 0 places the present IOHs and pass 1 the absent ones, in index order. With mask
      // 0b0100, slot 0 holds 8, slots 1-3 hold 0, 4 and 12, and slotMask is 1.
      if (present != (pass == 0)) continue;
      r.table |= u32(4 * i) << (1 + 5 * slot);
      if (present) r.slotMask |= u8(1u << slot);
      slot++;
    }
  return r;
}

AgentVectors BuildAgentVectors(u8 modeCode, u8 cpuMask, u8 iohMask, u8 hemisphere) {
  AgentVectors v{0, 0, 0};
  for (u8 s = 0; s < 4; s++) {
    if (!((cpuMask >> s) & 1)) continue;
    const u8 b0 = NidToVectorBit(modeCode, u8(4 * s + 1));
    const u8 b1 = NidToVectorBit(modeCode, u8(4 * s + 3));
    // Id 4s + 1 always goes to V0; id 4s + 3 goes to V1 with hemisphere and to V0 without it.
    v.v0 |= 1u << b0;
    if (hemisphere)
      v.v1 |= 1u << b1;
    else
      v.v0 |= 1u << b1;
  }
  // Bits from 16 up hold the present CPU count minus one, in V0 and, with hemisphere, in V1.
  const u32 others = u32(CountBits(cpuMask & 0xF) - 1) << 16;
  v.v0 |= others;
  if (hemisphere) v.v1 |= others;
  // With a remap, W marks the node ids of the slots holding present IOHs rather than the IOHs' own
  // ids. For example, IOH 2 alone marks nid 0's bit.
  if (IohRemapNeeded(iohMask)) {
    const IohRemap remap = BuildIohRemap(iohMask);
    for (u8 slot = 0; slot < 4; slot++)
      if ((remap.slotMask >> slot) & 1) v.w |= 1u << NidToVectorBit(modeCode, u8(4 * slot));
  } else {
    for (u8 i = 0; i < 4; i++)
      if ((iohMask >> i) & 1) v.w |= 1u << NidToVectorBit(modeCode, u8(4 * i));
  }
  return v;
}

IohPortValues ComputeIohPortValues(u32 routeWord, u8 cpuMask, u8 modeCode, bool localBit25, u8 ioh) {
  IohPortValues p{0, 0, 0, 0};
  u8 a[4], b[4], na = 0, nb = 0;
  for (u8 s = 0; s < 4; s++) {
    if (!((cpuMask >> s) & 1)) continue;
    // A zero 3-bit field at bit 4s + 1 of the route word puts CPU s on port 0; any nonzero value
    // puts it on port 1.
    if (((routeWord >> (4 * s + 1)) & 7) == 0) {
      a[na++] = s;
      p.port0Cpus |= u8(1u << s);
    } else {
      b[nb++] = s;
      p.port1Cpus |= u8(1u << s);
    }
  }
  u32 va = 2, vb = 2;
  // Only with exactly two CPUs on each port does a value differ from 2, by bit 1 of the two socket
  // ids' XOR. CPUs 0 and 2 give 3; CPUs 0 and 1 give 2.
  if (na == 2 && nb == 2) {
    va = ((a[0] ^ a[1]) >> 1) + 2u;
    vb = ((b[0] ^ b[1]) >> 1) + 2u;
  }
  // Low bits 0x492 are added except in modes 4 and 5, and in mode 1 when local bit 25 is set and
  // the IOH is not IOH 0.
  const bool plain = !(modeCode == 4 || modeCode == 5) && !(modeCode == 1 && localBit25 && ioh != 0);
  p.port0 = (va << 12) | (plain ? 0x492u : 0u);
  p.port1 = (vb << 12) | (plain ? 0x492u : 0u);
  return p;
}

}  // namespace sillet
