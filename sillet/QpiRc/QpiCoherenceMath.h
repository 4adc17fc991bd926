// Values of the uncore coherence set-up at the end of the memory stage,
// computed from plain inputs: the home agents' mode code, the enabled
// cache slices and cores, the slice allocation ranges, the agent bit
// vectors and the IOH remap table. No register access.
#pragma once

#include "frame/Types.h"

namespace sillet {

// Mode code of the two home agents (B-boxes) of every CPU, bits 7-5 of
// B-box register 0x58.
struct BboxModeInputs {
  u8 cpuModel;         // 14 or 15
  u8 hemisphere;       // 1: hemisphere mode
  u8 iohCount;         // present IOHs
  u8 bbox0Mask, bbox1Mask;  // mirror slaves per box
  bool mastersLocal;   // every slave's master lies in its own socket
  bool iohOptionBit4;  // bit 4 of the IOH option register
};
u8 ChooseBboxModeCode(const BboxModeInputs& in);

// Enabled last-level-cache slices (10 bits on model 15, else 8) from the
// disabled-slice flags of register 0x484; a disabled slice i also
// disables its mirror slice.
u16 LlcMapOf(u32 reg484, u8 cpuModel);
// Enabled cores from register 0x880.
u16 CoreMapOf(u32 reg880, u8 cpuModel);
u8 SliceCount(u8 cpuModel);     // 10 or 8
u8 SlicesPerHalf(u8 cpuModel);  // 5 or 4
// Uncore offset of slice c's register block.
constexpr u16 SliceBlock(u8 slice) { return u16(0x4000 + 0x800 * (slice < 8 ? slice : slice + 10)); }

// Option bit 8 of the debug mask from the mode code and e = 3 x enabled
// slices; kNoSliceOption when the code is not allowed on the model.
inline constexpr u8 kNoSliceOption = 0xFF;
u8 LlcSliceOptionBit(u8 cpuModel, u8 modeCode, u8 e);

// Pool of allocation entries shared by the slices of one half for target
// t; 0 when the mode code is not allowed on the model.
u8 SlicePoolSize(u8 cpuModel, u8 modeCode, u8 socket, u8 half, u8 target);
// The allocation fields (bits 11-0 n ones, bits 21-16 first index) of the
// enabled slices of one half: `enabled` holds the half's slices as bits 0
// to w - 1; fields[k] is written for every enabled slice k, the others are
// left alone.
void SliceAllocationFields(u8 pool, u8 enabled, u8 width, u32 fields[5]);
inline constexpr u32 SLICE_ALLOCATION_FIELDS = 0x003F0FFFu;  // bits 21-16 and 11-0

// Bit of a node id in the agent vectors for the mode code.
u8 NidToVectorBit(u8 modeCode, u8 nid);

// IOH remap: present IOHs first (node id 4 x position), then the absent
// ones, in four 5-bit slots from bit 1.
struct IohRemap {
  u32 table;     // slots at bits 5-1, 10-6, 15-11, 20-16 (bit 0 not set)
  u8 slotMask;   // one bit per slot that holds a present IOH
};
bool IohRemapNeeded(u8 iohMask);
IohRemap BuildIohRemap(u8 iohMask);

// Home agent vectors V0 and V1 (V1 only with hemisphere) and the IOH
// vector W.
struct AgentVectors {
  u32 v0, v1, w;
};
AgentVectors BuildAgentVectors(u8 modeCode, u8 cpuMask, u8 iohMask, u8 hemisphere);

// IOH port setting values for ports 0 and 1 from the IOH's route word:
// which present CPUs it reaches on each port.
struct IohPortValues {
  u8 port0Cpus, port1Cpus;  // masks
  u32 port0, port1;
};
IohPortValues ComputeIohPortValues(u32 routeWord, u8 cpuMask, u8 modeCode, bool localBit25, u8 ioh);

u8 CountBits(u32 v);

}  // namespace sillet
