// Progress checkpoints of the memory stage: port 0x80, the 32-bit tag on
// port 0xE8 and each socket's MrcProgressRegister.
#pragma once

#include "../frame/Types.h"

namespace sillet {

// Checkpoint codes of the memory stage's steps.
inline constexpr u8 kCheckpointMemoryInitStart = 0x40;    // FbdMemoryInit starts on the SBSP
inline constexpr u8 kCheckpointNodeData = 0x80;           // the SBSP gathers a socket's memory node data
inline constexpr u8 kCheckpointNoHubs = 0x8F;             // the socket found no memory hub
inline constexpr u8 kCheckpointMemoryInstall = 0x90;      // memory install
inline constexpr u8 kCheckpointInterleave = 0x91;         // node interleave
inline constexpr u8 kCheckpointNodeList = 0x92;           // the interleave node list is complete
inline constexpr u8 kCheckpointNodeTables = 0x93;         // the interleave tables are built
inline constexpr u8 kCheckpointInitChipset = 0xA0;        // controller base settings
inline constexpr u8 kCheckpointReadSpd = 0xA3;            // SPD reading
inline constexpr u8 kCheckpointDetectDimms = 0xA5;        // DIMM detection
inline constexpr u8 kCheckpointClocks = 0xA6;             // buffer and controller clocks
inline constexpr u8 kCheckpointDimmCompatibility = 0xA7;  // DIMM compatibility checks
inline constexpr u8 kCheckpointDimmRanks = 0xA8;          // rank checks
inline constexpr u8 kCheckpointBufferSpecific = 0xA9;     // buffer-specific settings
inline constexpr u8 kCheckpointBufferPreTraining = 0xAB;  // buffer set-up before SMI training
inline constexpr u8 kCheckpointChannelFrequency = 0xAC;   // channel frequency
inline constexpr u8 kCheckpointSmiTraining = 0xAD;        // SMI link training starts
inline constexpr u8 kCheckpointSmiTrained = 0xAE;         // SMI link training passed
inline constexpr u8 kCheckpointBufferPostTraining = 0xAF; // buffer set-up after SMI training
inline constexpr u8 kCheckpointCommonTimings = 0xB0;      // common DIMM timings
inline constexpr u8 kCheckpointDdrInterface = 0xB2;       // DDR interface configuration
inline constexpr u8 kCheckpointBufferTimings = 0xB3;      // buffer timing configuration
inline constexpr u8 kCheckpointCalibrate = 0xB4;          // DRAM interface calibration
inline constexpr u8 kCheckpointCmdClkCentring = 0xB5;     // command-to-clock centring
inline constexpr u8 kCheckpointCoarseDelay = 0xB6;        // coarse delay search
inline constexpr u8 kCheckpointReadDq = 0xB7;             // read DQ/DQS training
inline constexpr u8 kCheckpointReceiveEnable = 0xB8;      // receive enable training
inline constexpr u8 kCheckpointWriteLeveling = 0xB9;      // write leveling
inline constexpr u8 kCheckpointWriteDq = 0xBA;            // write DQ/DQS training
inline constexpr u8 kCheckpointMembist = 0xBB;            // memory self test
inline constexpr u8 kCheckpointHostConfig = 0xBC;         // controller configuration
inline constexpr u8 kCheckpointRefresh = 0xBD;            // refresh start
inline constexpr u8 kCheckpointThrottling = 0xBE;         // closed-loop thermal throttling
inline constexpr u8 kCheckpointMemoryInitDone = 0xBF;     // memory stage done

// Codes 0x8F to 0x94 only mark the socket in port 0x80.
constexpr bool IsSocketMarkCode(u8 c) { return c >= 0x8F && c <= 0x94; }

// Bit 6 carries the hot-plug flag and is cleared, except in 0x40 (the start
// of FbdMemoryInit) where it is the code itself.
constexpr u8 CheckpointCode(u8 code) {
  return code == kCheckpointMemoryInitStart ? code : static_cast<u8>(code & ~0x40u);
}

// Port 0x80 major value of a code, 0 when the code is not a major one.
constexpr u8 CheckpointMajor(u8 c) {
  switch (c) {
    case kCheckpointNodeData: return 0x90;
    case kCheckpointReadSpd: return 0x40;
    case kCheckpointSmiTraining: return 0x50;
    case kCheckpointDdrInterface: return 0x60;
    case kCheckpointMembist: return 0x70;
    case kCheckpointMemoryInitDone: return 0x80;
    default: return 0;
  }
}

// Whether a code updates the socket's MrcProgressRegister.
constexpr bool UpdatesProgress(u8 c) { return (c >> 4) == 0xA || (c >> 4) == 0xB || (c & 0xF) < 6; }

// The MrcProgressRegister after code c of the given branch.
constexpr u32 ProgressAfter(u32 old, u8 c, u8 branch) {
  if ((c >> 4) == 0x8) return old | (static_cast<u32>(c) << 24);
  if (c == kCheckpointMemoryInitStart) return old | (static_cast<u32>(c) << 16);
  const u32 shift = branch ? 8 : 0;
  return (old & ~(0xFFu << shift)) | (static_cast<u32>(c) << shift);
}

// Reports progress code `code` with `tag` for (socket, branch).
void MemCheckpoint(u8 socket, u8 branch, u8 code, u32 tag);

}  // namespace sillet
