// The mask register of a branch with a single mapper: which address bits
// of the mapper's fields feed the select, rank and bank hashing. The mask
// is built over the low address bits and the row bits, then sampled in
// groups, each group only when the mapper uses that field.
#include "../McRegisters.h"
#include "MapperArithmetic.h"

namespace sillet {

namespace {

inline constexpr u32 kEnabled = 2;

bool Enabled(u32 value, u32 low) { return ((value >> low) & 3) == kEnabled; }

u64 LowOnes(u32 n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

struct MaskGroup {
  u8 maskBit;
  u8 registerBit;
};

// Mask bits taken into the register, by the field that needs them.
constexpr MaskGroup kBankBits[] = {{2, 8},   {8, 9},   {14, 10}, {20, 11}, {3, 12},  {9, 13},
                                   {15, 14}, {21, 15}, {4, 16},  {10, 17}, {16, 18}, {22, 19}};
constexpr MaskGroup kSelect0Bits[] = {{0, 0}, {6, 1}, {12, 2}, {18, 3}};
constexpr MaskGroup kSelect1Bits[] = {{1, 4}, {7, 5}, {13, 6}, {19, 7}};
constexpr MaskGroup kSelect2Bits[] = {{8, 28}, {14, 29}, {20, 30}, {26, 31}};
constexpr MaskGroup kRank0Bits[] = {{5, 20}, {11, 21}, {17, 22}, {23, 23}};
constexpr MaskGroup kRank1Bits[] = {{6, 24}, {12, 25}, {18, 26}, {24, 27}};

template <class Groups>
u32 Take(u64 mask, const Groups& group) {
  u32 value = 0;
  for (const MaskGroup& g : group) {
    if ((mask >> g.maskBit) & 1) value |= Bit(g.registerBit);
  }
  return value;
}

}  // namespace

u32 ComputeMapperMask(u8 mode, u32 rowColumn, u32 dimmRankBank) {
  const u32 c = (rowColumn >> 8) & 0xF;
  u64 mask;
  if (mode == kMappingMode0) {
    u32 g = c + 2;
    if (Enabled(rowColumn, 20)) {
      g = c + 6;
    } else if (Enabled(rowColumn, 18)) {
      g = c + 5;
    } else if (Enabled(rowColumn, 16)) {
      g = c + 4;
    } else if (Enabled(rowColumn, 14)) {
      g = c + 3;
    }
    mask = LowOnes(g);
    if (c == 7) mask &= ~1ull;
  } else {
    u32 d = c + 1;
    if (Enabled(rowColumn, 20)) {
      d = c + 5;
    } else if (Enabled(rowColumn, 18)) {
      d = c + 4;
    } else if (Enabled(rowColumn, 16)) {
      d = c + 3;
    } else if (Enabled(rowColumn, 14)) {
      d = c + 2;
    }
    mask = (dimmRankBank & Bit(24)) ? LowOnes(d) : LowOnes(d - 1);
  }
  const u32 w = Enabled(rowColumn, 6) ? 16 : Enabled(rowColumn, 4) ? 15 : 14;
  mask |= LowOnes(w) << ((rowColumn & 0xF) + 2);

  u32 value = 0;
  if (dimmRankBank & FieldMask(19, 18)) value |= Take(mask, kBankBits);
  if (dimmRankBank & Bit(5)) value |= Take(mask, kSelect0Bits);
  if (dimmRankBank & Bit(6)) value |= Take(mask, kSelect1Bits);
  if (dimmRankBank & Bit(7)) value |= Take(mask, kSelect2Bits);
  if (dimmRankBank & FieldMask(13, 12)) value |= Take(mask, kRank0Bits);
  if (dimmRankBank & FieldMask(23, 22)) value |= Take(mask, kRank1Bits);
  return value;
}

}  // namespace sillet
