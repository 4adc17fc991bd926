#include "Throttling.h"

namespace sillet {

u32 ThrottleMaxCommands(u32 transferRateMts, u16 commonBandwidth, u32 countingMode, u32 clockMHz) {
  // Without a clock the window cannot be sized: the fewest commands.
  if (clockMHz == 0) return 4;
  const u32 bw = transferRateMts * 8 * commonBandwidth / 256;
  u32 commands = (bw / 10) * 4097 * (countingMode * 8 + 10) / (clockMHz * 32);
  commands &= ~3u;
  return commands == 0 ? 4 : commands;
}

}  // namespace sillet
