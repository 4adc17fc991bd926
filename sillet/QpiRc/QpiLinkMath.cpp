// The arithmetic of the link steps on plain values: the register fields
// they pack from the board tables and the absent-link mask rule.
#include "QpiRc/QpiLinkSteps.h"

namespace sillet {

namespace {

// P-box function 2 register 0x60 bits 21-16 by setting E.
constexpr u8 kReg60Model14[3] = {0x2E, 0x38, 0x13};
// Both tables are indexed by E after PackPboxF2Reg60 limits it to 0-2. This one is used when
// cpuModel is WSM_EX_MODEL.
constexpr u8 kReg60Model15[3] = {0x05, 0x03, 0x08};

constexpr u32 bit(u32 n) { return 1u << n; }
constexpr u32 field(u32 value, u32 low, u32 width) { return (value & ((1u << width) - 1)) << low; }
constexpr u32 mask(u32 high, u32 low) { return ((high == 31 ? 0u : (1u << (high + 1))) - (1u << low)); }

}  // namespace

// ------------------------------------------------------------ packing

u32 PackPboxClockRatio(u32 old, u8 cpuModel, u8 pbox, u32 x, u8 newRatio, const ClockRatioRow& row) {
  // On WSM_EX_MODEL, bits 27-21 of old are kept, and x and the new ratio fill bits 4-0 and 9-5.
  // Otherwise old is dropped. P-boxes 0 and 3 take row bytes 4 and 2 into bits 20-16 and 27-21,
  // the others bytes 5 and 3. Example, P-box 1 with row x 16 code 1 {8, 11, 24, 21, 0, 0, ..., 7}:
  // 8 | 11 << 5 | 21 << 21 | 7 << 28 = 0x72A00168.
  u32 v;
  if (cpuModel == WSM_EX_MODEL) {
    v = (old & mask(27, 21)) | field(x, 0, 5) | field(newRatio, 5, 5);
  } else {
    const bool outer = pbox == 0 || pbox == 3;
    v = field(row.byte[0], 0, 5) | field(row.byte[1], 5, 5) | field(outer ? row.byte[4] : row.byte[5], 16, 5) |
        field(outer ? row.byte[2] : row.byte[3], 21, 7);
  }
  return v | field(row.byte[9], 28, 4);
}

u32 PackPboxF0Reg9C(u32 old, u8 cpuModel, u8 g, const ClockRatioRow& row) {
  // On WSM_EX_MODEL only bit 10 is set. Otherwise bit 8 stays clear, and bits 13-9 take row byte 6
  // when G is 0 and byte 7 otherwise.
  u32 v = old & ~mask(13, 8);
  if (cpuModel == WSM_EX_MODEL) return v | bit(10);
  return v | field(g == 0 ? row.byte[6] : row.byte[7], 9, 5);
}

u32 PackPboxF2Reg60(u32 old, u8 cpuModel, const LinkParameters& p) {
  const u8 e = p.e < 3 ? p.e : 0;   // the board table holds 0-2 only
  const u8 setting = cpuModel == WSM_EX_MODEL ? kReg60Model15[e] : kReg60Model14[e];
  u32 v = (old & ~mask(21, 16)) | field(setting, 16, 6);
  // F 15 gives 0x1F000000 in bits 28-24, and F 0 clears all five bits.
  v = (v & ~mask(28, 24)) | (p.f != 0 ? bit(28) : 0) | field(p.f, 24, 4);
  return v;
}

u32 PackIohReg8B4(u32 old, u8 cpuModel, const LinkParameters& p) {
  u32 v;
  if (cpuModel == WSM_EX_MODEL) {
    // The final OR puts p1 in bits 4-0, the low four bits of p2 in 11-8 and the low four bits of
    // p0 in 19-16. On WSM_EX_MODEL bit 12 also comes from p3.
    v = (old & ~(mask(20, 16) | mask(12, 8) | mask(4, 0))) | field(p.value[3], 12, 1);
  } else {
    v = old & ~(mask(19, 16) | mask(11, 8) | mask(4, 0));
  }
  return v | field(p.value[1], 0, 5) | field(p.value[2], 8, 4) | field(p.value[0], 16, 4);
}

u8 AbsentPboxMask(u8 mask, u8 cpuModel, u8 rule) {
  // Only BMP_MODEL masks are changed.
  if (cpuModel != BMP_MODEL) return mask;
  if (rule == 1) return 0;
  // Rule 2 tests bit 2 against the already-updated bit 1. Example: 0b1110 loses bit 1 (bit 0 is
  // clear), then bit 2, ending as 0b1000. Any rule other than 1 or 2 keeps the mask.
  if (rule == 2) {
    if (!(mask & 1)) mask &= u8(~2u);
    if (!(mask & 2) || !(mask & 8)) mask &= u8(~4u);
  }
  return mask;
}

}  // namespace sillet
