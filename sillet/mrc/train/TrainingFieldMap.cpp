/*
 * Builds the 920-byte training field map at compile time from the rows of TrainingFieldMap.inc and
 * exports it as kTrainingFieldMap. Each row macro stores its u16 field little-endian at the offset
 * given by the header's offset functions. Bytes that no row names stay zero.
 */
#include "TrainingFieldMap.h"

namespace sillet {

namespace {

struct MapBytes {
  u8 b[kTrainingFieldMapBytes];
};

// The low byte goes first, matching TrainingMapField; for example, field 0x0123 is stored as 0x23
// then 0x01. Because kMap is constexpr, an offset past the map's end fails to compile.
constexpr void Put(MapBytes& map, u32 offset, u16 field) {
  map.b[offset] = static_cast<u8>(field);
  map.b[offset + 1] = static_cast<u8>(field >> 8);
}

constexpr MapBytes BuildTrainingFieldMap() {
  // The zero initialiser leaves unused bytes, such as 0-19 and the 6 bytes after each clock field,
  // at 0.
  MapBytes map{};
// The .inc file is included inside the function body, so each row expands into Put statements.
#define TRAINING_MAP_CLASS_BIT_FIELD(pair, field) Put(map, TrainingClassBitOffset(pair), field);
#define TRAINING_MAP_CLOCK_FIELD(laneClass, field) Put(map, TrainingClockOffset(laneClass), field);
#define TRAINING_MAP_RESULT_FIELD(laneClass, strobe, step, field) \
  Put(map, TrainingResultOffset(laneClass, strobe, step), field);
#define TRAINING_MAP_STROBE_FIELDS(strobe, step, a, b) \
  Put(map, TrainingAOffset(strobe, step), a);          \
  Put(map, TrainingBOffset(strobe, step), b);
#include "TrainingFieldMap.inc"
#undef TRAINING_MAP_CLASS_BIT_FIELD
#undef TRAINING_MAP_CLOCK_FIELD
#undef TRAINING_MAP_RESULT_FIELD
#undef TRAINING_MAP_STROBE_FIELDS
  return map;
}

constexpr MapBytes kMap = BuildTrainingFieldMap();

// Every entry of the map is filled, and nothing overlaps: the last strobe
// entry ends at the map's end.
static_assert(TrainingBOffset(kTrainingStrobes - 1, 8) + 2 == kTrainingFieldMapBytes);
// The last class's result records end at byte 632, exactly where the strobe A and B entries begin
// (630 + 2).
static_assert(TrainingResultOffset(kTrainingClasses - 1, kTrainingStrobes - 1, 8) + 2 == TrainingAOffset(0, 1));

}  // namespace

// Spells out every index so the exported plain array is constant-initialised from kMap: nine
// MAP_100 blocks and two MAP_10 blocks give 920 bytes.
#define MAP_BYTE(i) kMap.b[i]
#define MAP_10(i)                                                                                   \
  MAP_BYTE(i), MAP_BYTE(i + 1), MAP_BYTE(i + 2), MAP_BYTE(i + 3), MAP_BYTE(i + 4), MAP_BYTE(i + 5), \
      MAP_BYTE(i + 6), MAP_BYTE(i + 7), MAP_BYTE(i + 8), MAP_BYTE(i + 9)
#define MAP_100(i)                                                                                    \
  MAP_10(i), MAP_10(i + 10), MAP_10(i + 20), MAP_10(i + 30), MAP_10(i + 40), MAP_10(i + 50), MAP_10(i + 60), \
      MAP_10(i + 70), MAP_10(i + 80), MAP_10(i + 90)

const u8 kTrainingFieldMap[kTrainingFieldMapBytes] = {
    MAP_100(0),   MAP_100(100), MAP_100(200), MAP_100(300), MAP_100(400),
    MAP_100(500), MAP_100(600), MAP_100(700), MAP_100(800), MAP_10(900), MAP_10(910),
};

#undef MAP_100
#undef MAP_10
#undef MAP_BYTE

}  // namespace sillet
