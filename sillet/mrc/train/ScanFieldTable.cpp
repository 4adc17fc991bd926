/*
 * Expands one field list twice, once for field rows and once for chain lengths, then answers
 * lookups by chain and descriptor set. Each chain and set's rows are contiguous and in field
 * order, checked at compile time. Lookups can then index from the group's first row without
 * searching.
 */
#include "ScanFieldTable.h"

namespace sillet {

namespace {

enum Chain : u8 { MISC, WIDE, PORT };

struct Row {
  u8 Chain, Set;
  u16 Field, FirstBit;
  u8 Width;
};
struct Length {
  u8 Chain, Set;
  u16 Bits;
};

#define PAD_SCAN_CHAIN(chain, set, length)
#define PAD_SCAN_FIELD(chain, set, field, first, width) {chain, set, field, first, width},
constexpr Row kRows[] = {
#include "../link/PadScanFields.inc"
};
#undef PAD_SCAN_CHAIN
#undef PAD_SCAN_FIELD

#define PAD_SCAN_CHAIN(chain, set, length) {chain, set, length},
#define PAD_SCAN_FIELD(chain, set, field, first, width)
constexpr Length kLengths[] = {
#include "../link/PadScanFields.inc"
};
#undef PAD_SCAN_CHAIN
#undef PAD_SCAN_FIELD

// Rows are grouped by chain and set, fields in order: the first row of
// each (chain, set) gives the offset of the rest.
constexpr u32 FirstRow(u8 chain, u8 set) {
  for (u32 i = 0; i < sizeof(kRows) / sizeof(kRows[0]); ++i)
    if (kRows[i].Chain == chain && kRows[i].Set == set) return i;
  return 0xFFFFFFFF;
}
// First row of each group, indexed [chain][set], where chain 0 is the wide chain and 1 the port
// chain.
constexpr u32 kFirst[2][2] = {{FirstRow(WIDE, 0), FirstRow(WIDE, 1)}, {FirstRow(PORT, 0), FirstRow(PORT, 1)}};

constexpr bool RowsInOrder() {
  for (u32 c = 0; c < 2; ++c)
    for (u32 s = 0; s < 2; ++s) {
      const u32 n = c == 0 ? kWideChainFields : kPortChainFields;
      const u8 chain = c == 0 ? WIDE : PORT;
      for (u32 f = 0; f < n; ++f) {
        const Row& r = kRows[kFirst[c][s] + f];
        if (r.Chain != chain || r.Set != s || r.Field != f) return false;
      }
    }
  return true;
}
static_assert(RowsInOrder(), "pad scan field rows out of order");

}  // namespace

bool ScanFieldDescriptor(bool wide, u8 set, u16 field, ScanField* out) {
  // Example: port chain, set 1, field 10 reads kRows[kFirst[1][1] + 10]. A set above 1 or a field
  // past the chain's count returns false.
  if (set > 1 || field >= (wide ? kWideChainFields : kPortChainFields)) return false;
  const Row& r = kRows[kFirst[wide ? 0 : 1][set] + field];
  *out = {r.FirstBit, r.Width};
  return true;
}

u16 ScanChainLength(bool wide, u8 set) {
  for (const Length& l : kLengths)
    if (l.Chain == (wide ? WIDE : PORT) && l.Set == set) return l.Bits;
  // 0 when the list has no length for that chain and set.
  return 0;
}

}  // namespace sillet
