#include "PadScanMap.h"

namespace sim {

namespace {

struct ChainRow {
  ScanChain chain;
  int set;
  int length;
};
struct FieldRow {
  ScanChain chain;
  int set;
  int field;
  u16 first;
  u8 width;
};

constexpr ScanChain kMISC = ScanChain::Misc;
constexpr ScanChain kWIDE = ScanChain::Wide;
constexpr ScanChain kPORT = ScanChain::Port;

#define PAD_SCAN_CHAIN(chain, set, length) {k##chain, set, length},
#define PAD_SCAN_FIELD(chain, set, field, first, width)
constexpr ChainRow kChains[] = {
#include "../../../sillet/mrc/link/PadScanFields.inc"
};
#undef PAD_SCAN_CHAIN
#undef PAD_SCAN_FIELD

#define PAD_SCAN_CHAIN(chain, set, length)
#define PAD_SCAN_FIELD(chain, set, field, first, width) {k##chain, set, field, first, width},
constexpr FieldRow kFields[] = {
#include "../../../sillet/mrc/link/PadScanFields.inc"
};
#undef PAD_SCAN_CHAIN
#undef PAD_SCAN_FIELD

// Rows are listed chain by chain, set by set, field by field.
int first_row(ScanChain chain, int set) {
  int i = 0;
  for (const FieldRow& r : kFields) {
    if (r.chain == chain && r.set == set) return i;
    ++i;
  }
  return -1;
}

}  // namespace

const char* scan_chain_name(ScanChain chain) {
  switch (chain) {
    case ScanChain::Misc: return "misc";
    case ScanChain::Wide: return "buffer-wide";
    case ScanChain::Port: return "DDR port";
  }
  return "?";
}

int scan_chain_length(ScanChain chain, BufferType type) {
  for (const ChainRow& r : kChains)
    if (r.chain == chain && r.set == scan_set(type)) return r.length;
  return 0;
}

int scan_field_count(ScanChain chain) {
  int n = 0;
  for (const FieldRow& r : kFields) n += r.chain == chain && r.set == 0;
  return n;
}

ScanField scan_field(ScanChain chain, BufferType type, int field) {
  const int row = first_row(chain, scan_set(type));
  if (row < 0 || field < 0 || field >= scan_field_count(chain)) return {};
  const FieldRow& r = kFields[row + field];
  return {r.first, r.width};
}

int scan_field_starting(ScanChain chain, BufferType type, int first) {
  const int n = scan_field_count(chain);
  for (int f = 0; f < n; ++f)
    if (scan_field(chain, type, f).first == first) return f;
  return -1;
}

int scan_field_ending(ScanChain chain, BufferType type, int last) {
  const int n = scan_field_count(chain);
  for (int f = 0; f < n; ++f) {
    const ScanField s = scan_field(chain, type, f);
    if (s.first + s.width - 1 == last) return f;
  }
  return -1;
}

}  // namespace sim
