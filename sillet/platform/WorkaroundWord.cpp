/*
 * Computes a socket's mirror-pair hit, the rewritten hub register value and the workaround word,
 * all from a WorkaroundInput without touching hardware.
 */
#include "WorkaroundWord.h"

namespace sillet {

bool MirrorPairHits(const WorkaroundInput& in) {
  if (in.mirrorRequest == 0) return false;
  if (in.hemisphere) {
    for (u32 p = 0; p < 2; ++p)
      if (in.masters[p] < 4 && in.slaves[p] < 4) return true;
    return false;
  }
  for (u32 p = 0; p < 4; ++p) {
    // An index of 8 or more marks an unused pair, which is skipped.
    if (in.masters[p] >= 8 || in.slaves[p] >= 8) continue;
    const bool master = in.masters[p] / 2 == in.socket;
    const bool slave = in.slaves[p] / 2 == in.socket;
    // Example: on socket 1, pair 2 to 4 hits (2/2 = 1, 4/2 = 2), while pair 2 to 3 does not.
    if (master != slave) return true;
  }
  return false;
}

u32 HubMirrorBits(u32 hub94, bool hit, const WorkaroundInput& in) {
  const bool mirror = in.mirrorRequest != 0;
  u32 x = hub94;
  if (hit && mirror) x &= ~1u;
  if ((x & 1u) || mirror || !in.hemisphere) x &= ~6u;
  return x;
}

u32 WorkaroundWordOf(const WorkaroundInput& in, bool hit, u32 hub94) {
  const bool mirror = in.mirrorRequest != 0;
  u32 word = 0;
  if ((mirror && in.steppingCode >= 5) || hit) word |= kWorkaroundMirrorPatch;
  if (in.options & kWorkaroundRing0Pcsr) word |= kWorkaroundRing0Pcsr;  // option bit 26
  if (in.nehalem) {
    // On the older type the hub value is ignored and the word returns here.
    if (mirror && in.steppingCode >= 6) word |= kWorkaroundMirrorLater;
    return word;
  }
  // Only stepping 0x10 with hub bit 1 set adds a bit here: EarlyStep when hub bit 3 is also set,
  // otherwise MirrorPatch.
  if ((hub94 & 2u) && in.steppingCode == 0x10) word |= (hub94 & 8u) ? kWorkaroundEarlyStep : kWorkaroundMirrorPatch;
  if ((hub94 & 2u) || mirror) word |= kWorkaroundMirrorLater;
  return word;
}

}  // namespace sillet
