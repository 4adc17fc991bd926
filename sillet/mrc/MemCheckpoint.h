// Progress checkpoints of the memory stage: port 0x80, the 32-bit tag on
// port 0xE8 and each socket's MrcProgressRegister.
#pragma once

#include "../frame/Types.h"

namespace sillet {

// Codes 0x8F to 0x94 only mark the socket in port 0x80.
constexpr bool IsSocketMarkCode(u8 c) { return c >= 0x8F && c <= 0x94; }

// Bit 6 carries the hot-plug flag and is cleared, except in 0x40 (the start
// of FbdMemoryInit) where it is the code itself.
constexpr u8 CheckpointCode(u8 code) { return code == 0x40 ? code : static_cast<u8>(code & ~0x40u); }

// Port 0x80 major value of a code, 0 when the code is not a major one.
constexpr u8 CheckpointMajor(u8 c) {
  switch (c) {
    case 0x80: return 0x90;
    case 0xA3: return 0x40;
    case 0xAD: return 0x50;
    case 0xB2: return 0x60;
    case 0xBB: return 0x70;
    case 0xBF: return 0x80;
    default: return 0;
  }
}

// Whether a code updates the socket's MrcProgressRegister.
constexpr bool UpdatesProgress(u8 c) { return (c >> 4) == 0xA || (c >> 4) == 0xB || (c & 0xF) < 6; }

// The MrcProgressRegister after code c of the given branch.
constexpr u32 ProgressAfter(u32 old, u8 c, u8 branch) {
  if ((c >> 4) == 0x8) return old | (static_cast<u32>(c) << 24);
  if (c == 0x40) return old | (static_cast<u32>(c) << 16);
  const u32 shift = branch ? 8 : 0;
  return (old & ~(0xFFu << shift)) | (static_cast<u32>(c) << shift);
}

// Reports progress code `code` with `tag` for (socket, branch).
void MemCheckpoint(u8 socket, u8 branch, u8 code, u32 tag);

}  // namespace sillet
