// The misc chain's field descriptors from the buffer's shared field map.
#include "SmiLink.h"

namespace sillet {

namespace {

// The table holds two sets of this many rows, set 0 first and then set 1.
constexpr u32 kMiscFields = 42;

struct MiscFieldRow {
  u16 FirstBit;
  u8 Width;
};

// The shared field map expands through these macros: chain lines and the WIDE and PORT fields
// expand to nothing, so only MISC fields become rows.
#define PAD_SCAN_CHAIN(chain, set, length)
#define PAD_SCAN_FIELD(chain, set, field, first, width) PAD_SCAN_FIELD_##chain(set, first, width)
#define PAD_SCAN_FIELD_WIDE(set, first, width)
#define PAD_SCAN_FIELD_PORT(set, first, width)
#define PAD_SCAN_FIELD_MISC(set, first, width) {first, width},
const MiscFieldRow kMiscRows[2 * kMiscFields] = {
#include "PadScanFields.inc"
};
#undef PAD_SCAN_CHAIN
#undef PAD_SCAN_FIELD
#undef PAD_SCAN_FIELD_WIDE
#undef PAD_SCAN_FIELD_PORT
#undef PAD_SCAN_FIELD_MISC

}  // namespace

PadScanDescriptor MiscPadScanField(u8 set, u8 field) {
  // Any nonzero set picks the second half, and a field past the end falls back to field 0 of the
  // set; set 1 field 7 reads row 49.
  const MiscFieldRow& row = kMiscRows[(set ? kMiscFields : 0) + (field < kMiscFields ? field : 0)];
  return PadScanDescriptor{row.FirstBit, row.Width};
}

}  // namespace sillet
