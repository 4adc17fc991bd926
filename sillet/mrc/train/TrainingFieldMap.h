// The training field map: the 920-byte register value list of the platform
// memory table that names, by DDR port pad chain field index (u16,
// little-endian), where the DDR training steps find their settings.
//   bytes 0-19    not used
//   bytes 20-23   two class bit fields (pair 0: classes 0/1, pair 1: 2/3)
//   bytes 24-631  four lane-field records of 152 bytes, one per class:
//                 u16 clock delay field, 6 bytes not used, then 18 strobe
//                 entries of four u16 result fields (read DQ/DQS, receive
//                 enable, write levelling, write DQ/DQS)
//   bytes 632-919 18 strobe entries of 16 bytes: the four A fields, then
//                 the four B fields, one per step in the same order
// The rows live in TrainingFieldMap.inc, which the board model loads too.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

inline constexpr u32 kTrainingFieldMapBytes = 920;
inline constexpr u32 kTrainingClasses = 4;
inline constexpr u32 kTrainingStrobes = 18;

extern const u8 kTrainingFieldMap[kTrainingFieldMapBytes];

// Training step (bit mask 1, 2, 4, 8) to its slot 0-3 in the map's entries.
constexpr u32 TrainingStepIndex(u32 step) { return step == 1 ? 0 : step == 2 ? 1 : step == 4 ? 2 : 3; }

// Byte offsets of the map's u16 entries.
constexpr u32 TrainingClassBitOffset(u32 pair) { return 20 + 2 * pair; }
constexpr u32 TrainingClockOffset(u32 laneClass) { return 24 + 152 * laneClass; }
constexpr u32 TrainingResultOffset(u32 laneClass, u32 strobe, u32 step) {
  return TrainingClockOffset(laneClass) + 8 + 8 * strobe + 2 * TrainingStepIndex(step);
}
constexpr u32 TrainingAOffset(u32 strobe, u32 step) { return 632 + 16 * strobe + 2 * TrainingStepIndex(step); }
constexpr u32 TrainingBOffset(u32 strobe, u32 step) { return TrainingAOffset(strobe, step) + 8; }

// The u16 entry at a byte offset of a map (the copy in the Host).
inline u16 TrainingMapField(const u8* map, u32 offset) {
  return static_cast<u16>(map[offset] | map[offset + 1] << 8);
}

}  // namespace sillet
