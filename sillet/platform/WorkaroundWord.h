// The pure rules of the per-socket workaround word (uncore register 0x4C0
// of each socket) and of the hub's mirror-related bits (legacy I/O hub
// 0:20:1 offset 0x94) that ApplyWorkarounds writes.
#pragma once

#include "../frame/Types.h"

namespace sillet {

inline constexpr u32 kWorkaroundMirrorPatch = 1u << 25;   // mirroring, older steppings and inter-socket pairs
inline constexpr u32 kWorkaroundRing0Pcsr = 1u << 26;     // ring-0 read access to the PCSRs
inline constexpr u32 kWorkaroundMirrorLater = 1u << 27;   // mirroring, later steppings
inline constexpr u32 kWorkaroundEarlyStep = 1u << 29;

struct WorkaroundInput {
  u8 socket;
  u8 mirrorRequest;      // MemSetup byte 2 (0 none)
  u8 hemisphere;         // MemSetup byte 0x1A
  u8 masters[4];         // MemSetup bytes 4-7
  u8 slaves[4];          // MemSetup bytes 8-11
  u8 steppingCode;       // CPU stepping code (5, 6, 0x10-0x12, 0xFF)
  bool nehalem;          // the older processor type
  u32 options;           // MemSetup option word
};

// Whether the socket takes part in a mirror pair that needs the patch: in
// hemisphere mode any pair of 0 and 1 with master and slave below 4;
// otherwise a pair of 0 to 3 (both below 8) with exactly one of its two
// nodes on this socket.
bool MirrorPairHits(const WorkaroundInput& in);

// The hub register 0x94 as the workaround step rewrites it (other
// processor type only): bit 0 cleared for a mirror hit with a request,
// bits 2:1 cleared when bit 0 is set, a mirror is requested or hemisphere
// mode is off.
u32 HubMirrorBits(u32 hub94, bool hit, const WorkaroundInput& in);

// The word for the socket. hub94 is the hub register as read back after
// HubMirrorBits was written (ignored on the older processor type).
u32 WorkaroundWordOf(const WorkaroundInput& in, bool hit, u32 hub94);

}  // namespace sillet
