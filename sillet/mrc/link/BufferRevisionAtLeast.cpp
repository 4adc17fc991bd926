// Whether a buffer has at least a given revision. The first buffer type
// counts its revisions from 0, the others from 0x40.
#include "SmiLink.h"

namespace sillet {

bool BufferRevisionAtLeast(const HostDdrChannel& channel, u32 identification, u8 minimum) {
  if (identification != kAnyBuffer && identification != channel.BufferId) return false;
  const u32 revision = channel.BufferRevision;
  if ((channel.BufferId & ~0x000F0000u) == 0x03808086) return revision >= minimum;
  return revision + 64 >= minimum;
}

}  // namespace sillet
