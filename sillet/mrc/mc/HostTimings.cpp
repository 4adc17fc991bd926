/*
 * Builds the memory controller's DRAM timing register words from a plain HostTimingInput, without
 * touching hardware. HostTimingUpdates walks the timing groups in a fixed order and appends one
 * masked update per register to the caller's array. The Clocks helper converts DRAM clock counts
 * into controller clocks and scales multiples of r. The Nehalem-EX summary word is read back out
 * of words built earlier in the same call, so those words must be built first.
 */
#include "HostTimings.h"

#include "../McRegisters.h"
#include "../map/MapRegisters.h"

namespace sillet {

namespace {

// Upper bounds (MHz, inclusive) of classes 0 to 12.
constexpr u16 kClassBounds[] = {1600, 1733, 1867, 2000, 2133, 2267, 2400, 2533, 2667, 2800, 2933, 3067, 3200};

// A field value; a negative value keeps the field's low bits, as the
// register would take them.
constexpr u32 Field(u32 high, u32 low, s32 value) { return FieldValue(high, low, static_cast<u32>(value)); }
constexpr u32 Get(u32 word, u32 high, u32 low) { return (word & FieldMask(high, low)) >> low; }

s32 Max(s32 a, s32 b) { return a > b ? a : b; }

// Binds the two conversions to one input. T(n) scales n by minTck and rounds up into controller
// clocks: with minTck 10 at 1600 MHz, T(11) = ceil(110 x 1600 / 8000) = 22. C(k) rounds k x r /
// 100 up, so with r 150, C(4) = 6.
struct Clocks {
  const HostTimingInput& in;
  // n DRAM clocks in controller clocks (0 for a negative count).
  s32 T(s32 n) const { return n <= 0 ? 0 : static_cast<s32>(McClocks(static_cast<u32>(n) * in.minTck, in.fMcMhz)); }
  // C(k x r).
  s32 C(u32 k) const { return static_cast<s32>(CeilDiv100(k * in.r)); }
};

}  // namespace

// Scans the bounds upward and returns the first class whose bound reaches fMcMhz: 2000 gives 3 and
// 2001 gives 4.
u8 UncoreFrequencyClass(u32 fMcMhz) {
  for (u8 c = 0; c < sizeof(kClassBounds) / sizeof(kClassBounds[0]); ++c)
    if (fMcMhz <= kClassBounds[c]) return c;
  return 0;
}

// A nonzero table value is used as is; otherwise one DRAM clock is rounded up to whole controller
// clocks, so minTck 10 at 1600 MHz gives 2 x 100 = 200.
u32 McDramRatio(u16 entryRatio, u16 minTck, u32 fMcMhz) {
  return entryRatio != 0 ? entryRatio : McClocks(minTck, fMcMhz) * 100;
}

// Writes 12 to 14 updates: the power-down preparation word only when powerDownMode is nonzero, and
// the second MC_BASE_2AFC update only on Westmere-EX.
u32 HostTimingUpdates(const HostTimingInput& in, McFieldUpdate* out) {
  const Clocks k{in};
  const s32 nCL = in.nCL, nRCD = in.nRCD, nRP = in.nRP, nRC = in.nRC, nWR = in.nWR, nRRD = in.nRRD, cwl = in.cwl;
  const bool fastIndex = in.ddrIndex == 1 || in.ddrIndex == 2;
  const bool w2w4 = (in.options2 & kOpt2W2w4) != 0;
  u32 n = 0;
  // The value is cut to the mask, so bits a field spills past the register's mask are dropped.
  auto put = [&](u16 reg, u32 mask, u32 value) { out[n++] = {reg, mask, value & mask}; };

  // 1. Page policy bits.
  put(MC_PAGE_POLICY, Bit(29) | Bit(10),
      ((in.options & kOptNoBit29) ? 0 : Bit(29)) | ((in.options & kOptBit10) ? Bit(10) : 0));
  const bool openPage = (in.options & kOptOpenPage) && !in.singleRank;
  put(MC_BASE_2AFC, Bit(18), openPage ? Bit(18) : 0);

  // 2, 3. Activate and precharge.
  put(MC_DRAM_TIMING_284C, FieldMask(25, 0),
      Field(23, 16, k.T(nRC - nRP - nRCD) - 10) | Field(15, 8, k.T(nRCD) - 10) | Field(7, 0, k.T(nRP) - 10));
  // Each field is a converted count less a fixed offset, and a short count goes negative: T(nRP) =
  // 8 puts 8 - 16 = -8, that is 0xF8, in bits 7:0.
  put(MC_DRAM_TIMING_2850, 0xFFFFFFFF,
      Field(31, 24, k.T(nRC - nRCD) - 16) | Field(23, 16, k.T(nRC - nRP - nRCD) - 16) |
          Field(15, 8, k.T(nRP) + k.C(1) - 16) | Field(7, 0, k.T(nRP) - 16));

  // 4. Write recovery.
  s32 w2p;
  // Westmere-EX takes the larger of nRCD scaled by r less 22 and C(e + 1) less 7, e being 5 only
  // with the narrow option and no x8 DIMMs on SMI channel 0: with r 200, nRCD 11 and e 4, max(22 -
  // 22, 10 - 7) = 3.
  if (in.wsm) {
    const u32 e = (!(in.options & kOptW2rNarrow) || in.x8OnSmi0) ? 4 : 5;
    w2p = Max(static_cast<s32>(CeilDiv100(in.r * nRCD)) - 22, k.C(e + 1) - 7);
  } else {
    w2p = k.C(5) - 10;
  }
  put(MC_DRAM_TIMING_2854, 0xFFFFFFFF,
      Field(31, 24, k.T(cwl + nWR + nRP + 2) - 4) | Field(23, 16, k.T(cwl + nWR + 2) - 4) | Field(15, 8, w2p) |
          Field(7, 0, 2));

  // 5. Refresh cycle.
  put(MC_DRAM_TIMING_2858, FieldMask(10, 0), Field(10, 0, k.T(in.nRFC) - (in.mcAtLeastUncore ? 18 : 17)));

  // 6. Rank-to-rank turnarounds.
  u32 w2864 = Field(24, 21, k.C(1) - 4);
  // DDR index 1 or 2 scales nRRD itself and uses C(1) - 2 in bits 6:0; the others scale nRRD + 1
  // and use a fixed 4, or 6 in uncore classes 7 and 8.
  if (fastIndex) {
    w2864 |= Field(20, 14, static_cast<s32>(CeilDiv100(in.r * nRRD)) - 4) | Field(6, 0, k.C(1) - 2);
  } else {
    const s32 low = (in.uncoreClass == 7 || in.uncoreClass == 8) ? 6 : 4;
    w2864 |= Field(20, 14, static_cast<s32>(CeilDiv100(in.r * (nRRD + 1))) - 4) | Field(6, 0, low);
  }
  bool longer;
  if (in.wsm) {
    longer = (in.ddrIndex == 1 && in.uncoreClass >= 4 && in.uncoreClass <= 6) ||
             (in.ddrIndex == 0 && in.uncoreClass == 1);
  } else {
    longer = in.ddrIndex == 1 && in.uncoreClass > 4;
  }
  s32 r2r = k.C(4) - (longer ? 3 : 4);
  if (in.wsm && (in.options & kOptEntryByte18) && in.entryByte18 != 0) r2r = in.entryByte18;
  w2864 |= Field(13, 7, r2r);
  put(MC_DRAM_TIMING_8, in.wsm ? FieldMask(26, 0) : FieldMask(24, 0), w2864);

  // 7. Burst spacing.
  u32 w2868 = Field(8, 4, in.ddrIndex == 2 ? 0x12 : 0x0E) | Field(3, 1, 4) | Bit(0);
  u32 m2868 = FieldMask(8, 0);
  if (in.wsm) {
    w2868 |= Field(22, 16, k.C(w2w4 ? 4 : 5) - 4) | Field(15, 9, k.C(4) - 4);
    w2868 &= ~FieldMask(2, 1);
    m2868 |= FieldMask(22, 9);
  }
  put(MC_DRAM_TIMING_2868, m2868, w2868);

  // 8, 9. Same-rank and different-rank read/write turnarounds.
  const u32 v = (in.wsm || openPage) ? 4 : 5;
  const u32 w2860 = Field(27, 21, k.C(w2w4 ? 4 : 5) - 4) | Field(20, 14, k.C(v) - 4) | Field(13, 7, k.C(4) - 4) |
                    Field(6, 0, static_cast<s32>(CeilDiv100(in.r * nCL)) - 4);
  put(MC_DRAM_TIMING_5, FieldMask(27, 0), w2860);
  const bool nhmShort = !in.wsm && (in.options & kOptNhmShortTurn);
  const u32 w286C = Field(27, 21, k.C(4) - 4) | Field(20, 14, k.C(w2w4 ? 4 : 5) - 4) |
                    Field(13, 7, static_cast<s32>(CeilDiv100(in.r * nCL)) - 4) |
                    Field(6, 0, k.C(nhmShort ? 4 : 12) - 4);
  put(MC_DRAM_TIMING_7_9, FieldMask(27, 0), w286C);

  // 10. Power-down entry and exit.
  u32 w2A68 = Field(7, 0, k.C(3)) | Field(15, 8, k.C(fastIndex ? 13 : 10));
  // A nonzero mode replaces bits 7:0 with a picosecond time divided by p: at 1600 MHz p is 626 and
  // 7500 / 626 + 1 = 12. Modes 2 and 1 compute bits 15:8 the same way; other nonzero modes keep
  // them clock-based.
  if (in.powerDownMode != 0) {
    const s32 p = static_cast<s32>(1000000 / (in.fMcMhz ? in.fMcMhz : 1) + 1);  // clock period in ps, plus 1
    w2A68 = Field(7, 0, (fastIndex ? 5625 : 7500) / p + 1);
    if (in.powerDownMode == 2) {
      w2A68 |= Field(15, 8, 7500 / p + 1);
    } else if (in.powerDownMode == 1) {
      w2A68 |= Field(15, 8, (fastIndex ? 24000 : 25000) / p + 1);
    } else {
      w2A68 |= Field(15, 8, k.C(fastIndex ? 13 : 10));
    }
  }
  u32 m2A68 = FieldMask(15, 0) | FieldMask(22, 16);
  if (in.wsm) {
    w2A68 |= Field(22, 16, k.C(4) - 4) | Field(29, 23, static_cast<s32>(CeilDiv100(in.r * nCL)) - 4);
    m2A68 |= FieldMask(29, 23);
  } else {
    w2A68 |= Field(22, 16, k.C(12) - 4);
  }
  put(MC_POWER_DOWN_2A68, m2A68, w2A68);
  if (in.powerDownMode != 0) {
    const s32 t50 = k.T(50);
    put(MC_PREPARE_2A6C, FieldMask(26, 0), Field(26, 19, 0xFF) | Field(18, 10, t50 + 1) | Field(9, 0, 2 * t50 + 3));
  }

  // 11. Rank turnaround summary.
  u32 w285C = Field(8, 0, (in.uncoreClass == 7 && in.ddrIndex == 0) ? 0x8C : 0x11);
  u32 m285C = FieldMask(8, 0);
  // Nehalem-EX: a and b are maxima of fields read back from 2860 and 286C and, with option bit 30,
  // from 2A68 bits 22:16, with C(1) added to their starting terms.
  if (!in.wsm) {
    const bool withPd = (in.options & kOptNhmShortTurn) != 0;
    const s32 c1 = k.C(1);
    const s32 pd = static_cast<s32>(Get(w2A68, 22, 16));
    s32 a = Max(static_cast<s32>(Get(w2860, 6, 0)), static_cast<s32>(Get(w286C, 13, 7))) + c1;
    a = Max(a, static_cast<s32>(Get(w2860, 20, 14)));
    a = Max(a, static_cast<s32>(Get(w2860, 13, 7)));
    a = Max(a, static_cast<s32>(Get(w286C, 27, 21)));
    a = Max(a, static_cast<s32>(Get(w286C, 6, 0)));
    if (withPd) a = Max(a, pd);
    s32 b = static_cast<s32>(Get(w286C, 6, 0)) + c1;
    if (withPd) b = Max(b, pd + c1);
    b = Max(b, static_cast<s32>(Get(w286C, 13, 7)));
    b = Max(b, static_cast<s32>(Get(w286C, 20, 14)));
    w285C |= Field(15, 9, a) | Field(22, 16, b) | Field(27, 23, 0x08) | Bit(28);
    m285C |= FieldMask(28, 9);
  }
  put(MC_DRAM_TIMING_285C, m285C, w285C);
  if (in.wsm) put(MC_BASE_2AFC, 0x60000000, 0x60000000);
  return n;
}

// Stepping 0x10 gives {6, true} for every class; otherwise class 4 with index 0 gives {6, true}
// and class 3 with index 0 gives {0, false}.
FinalTurnaround FinalTurnaroundFor(u8 stepping, u8 uncoreClass, u8 ddrIndex) {
  if (stepping == 0x10) return {6, true};
  struct Point {
    u8 cls, index;
  };
  static constexpr Point kAdd6[] = {{8, 1}, {4, 0}, {5, 0}};
  static constexpr Point kSet2AF8[] = {{7, 2}, {6, 2}, {6, 1}, {4, 1}, {5, 2}, {5, 1}, {2, 0},
                                       {1, 0}, {8, 2}, {4, 0}, {5, 0}, {7, 1}, {8, 1}};
  FinalTurnaround t{0, false};
  for (const Point& p : kAdd6)
    if (p.cls == uncoreClass && p.index == ddrIndex) t.add2864 = 6;
  if (uncoreClass == 7 && ddrIndex == 1) t.add2864 = 1;
  for (const Point& p : kSet2AF8)
    if (p.cls == uncoreClass && p.index == ddrIndex) t.set2AF8 = true;
  return t;
}

// Only the low 4 bits of unit count; at 1600 MHz with unit 0, 409600000 / 2048 + 1 = 200001, whose
// low 12 bits are 3393.
u32 RefreshTickCount(u32 fMcMhz, u32 unit) {
  const u64 divisor = (1ull << ((unit & 0xF) + 1)) * 1024;
  return static_cast<u32>((static_cast<u64>(fMcMhz) * 256000 / divisor + 1) & 0xFFF);
}

}  // namespace sillet
