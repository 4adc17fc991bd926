/*
 * Turns the shared field map include into lookup tables for the buffer's pad scan chains and the
 * training fields. The same include file is expanded twice with different macro definitions, once
 * into chain rows and once into field rows. The training map is filled at compile time, with -1
 * for every entry the include leaves unset. On first use, a function-local index records where
 * each chain's field rows begin and which field starts or ends at each bit. The public queries
 * answer out-of-range arguments with -1, 0 or an empty field.
 */
#include "PadScanMap.h"

#include <vector>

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

// In this expansion only the chain rows produce entries and the field macro expands to nothing.
// The k##chain paste turns the include's chain name, for example MISC, into the constant kMISC
// above.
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

struct TrainingMap {
  int class_bit[2] = {-1, -1};
  int clock[4] = {-1, -1, -1, -1};
  // Indexed by lane class, strobe (0-17) and step slot from step_index.
  int result[4][18][4];
  int setup[18][4][2];
};

// Maps the step bit values 1, 2, 4 and 8 to array slots 0-3. For example, step 4 (write levelling)
// uses slot 2, and any other value gives -1.
constexpr int step_index(int step) { return step == 1 ? 0 : step == 2 ? 1 : step == 4 ? 2 : step == 8 ? 3 : -1; }

// Every entry starts at -1, so a class, strobe or step that the include does not name reads back
// as unmapped.
constexpr TrainingMap build_training_map() {
  TrainingMap m{};
  for (auto& c : m.result)
    for (auto& s : c)
      for (int& f : s) f = -1;
  for (auto& s : m.setup)
    for (auto& st : s) st[0] = st[1] = -1;
#define TRAINING_MAP_CLASS_BIT_FIELD(pair, field) m.class_bit[pair] = field;
#define TRAINING_MAP_CLOCK_FIELD(lane_class, field) m.clock[lane_class] = field;
#define TRAINING_MAP_RESULT_FIELD(lane_class, strobe, step, field) m.result[lane_class][strobe][step_index(step)] = field;
#define TRAINING_MAP_STROBE_FIELDS(strobe, step, a, b) \
  m.setup[strobe][step_index(step)][0] = a;            \
  m.setup[strobe][step_index(step)][1] = b;
#include "../../../sillet/mrc/train/TrainingFieldMap.inc"
#undef TRAINING_MAP_CLASS_BIT_FIELD
#undef TRAINING_MAP_CLOCK_FIELD
#undef TRAINING_MAP_RESULT_FIELD
#undef TRAINING_MAP_STROBE_FIELDS
  return m;
}
constexpr TrainingMap kTraining = build_training_map();

// Rows are listed chain by chain, set by set, field by field. The lookups
// below run for every scan command, so the map is indexed once: where
// each chain's rows begin, and which field starts or ends at each bit.
struct ChainIndex {
  int first_row = -1;
  int count = 0;
  std::vector<int> starting;  // by first bit, -1 when no field starts there
  std::vector<int> ending;    // by last bit
};

struct MapIndex {
  ChainIndex chains[3][2];
  MapIndex() {
    int i = 0;
    for (const FieldRow& r : kFields) {
      // This relies on the rows of one chain and set being contiguous. Only the first row's
      // position is recorded, and the rest are counted from it.
      ChainIndex& c = chains[int(r.chain)][r.set];
      if (c.first_row < 0) c.first_row = i;
      ++c.count;
      ++i;
    }
    for (const ChainRow& r : kChains) {
      ChainIndex& c = chains[int(r.chain)][r.set];
      // The tables cover bits 0 through length inclusive. Fields that fall outside this range are
      // not indexed.
      c.starting.assign(r.length + 1, -1);
      c.ending.assign(r.length + 1, -1);
      for (int f = 0; f < c.count; ++f) {
        const FieldRow& row = kFields[c.first_row + f];
        // When several fields share a bit, the first in row order is kept. For example, a field
        // with first bit 10 and width 4 is indexed at starting[10] and at ending[13].
        if (row.first < c.starting.size() && c.starting[row.first] < 0) c.starting[row.first] = f;
        const unsigned last = row.first + row.width - 1u;
        // Zero-width fields have no last bit, so they are not indexed as ending anywhere.
        if (row.width > 0 && last < c.ending.size() && c.ending[last] < 0) c.ending[last] = f;
      }
    }
  }
};

const ChainIndex& chain_index(ScanChain chain, int set) {
  // The index is built once, on the first scan lookup, and reused after that.
  static const MapIndex index;
  return index.chains[int(chain)][set];
}

int lookup(const std::vector<int>& by_bit, int bit) {
  return bit >= 0 && static_cast<unsigned>(bit) < by_bit.size() ? by_bit[bit] : -1;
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
  // A chain with no row for the buffer type's set has length 0.
  return 0;
}

// The count is taken from set 0, whichever buffer type is asked about later.
int scan_field_count(ScanChain chain) { return chain_index(chain, 0).count; }

ScanField scan_field(ScanChain chain, BufferType type, int field) {
  const ChainIndex& c = chain_index(chain, scan_set(type));
  // Returns an empty field (first 0, width 0) when the chain or set has no rows, or when the field
  // index is out of range.
  if (c.first_row < 0 || field < 0 || field >= scan_field_count(chain)) return {};
  const FieldRow& r = kFields[c.first_row + field];
  return {r.first, r.width};
}

int scan_field_starting(ScanChain chain, BufferType type, int first) {
  return lookup(chain_index(chain, scan_set(type)).starting, first);
}

int scan_field_ending(ScanChain chain, BufferType type, int last) {
  return lookup(chain_index(chain, scan_set(type)).ending, last);
}

int training_clock_field(int lane_class) {
  return lane_class >= 0 && lane_class < 4 ? kTraining.clock[lane_class] : -1;
}

int training_result_field(int lane_class, int strobe, int step) {
  if (lane_class < 0 || lane_class >= 4 || strobe < 0 || strobe >= 18 || step_index(step) < 0) return -1;
  return kTraining.result[lane_class][strobe][step_index(step)];
}

int training_class_bit_field(int pair) { return pair == 0 || pair == 1 ? kTraining.class_bit[pair] : -1; }

int training_setup_field(int strobe, int step, bool b) {
  if (strobe < 0 || strobe >= 18 || step_index(step) < 0) return -1;
  return kTraining.setup[strobe][step_index(step)][b ? 1 : 0];
}

}  // namespace sim
