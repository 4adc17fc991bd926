// A branch's warning log on the trace channel, one line per warning; the
// buffer data words that follow a self-test warning are shown with it.
#include "../../frame/Print.h"
#include "Output.h"

namespace sillet {

namespace {

// Self-test error: the buffer's data words follow it in the log.
constexpr u16 kWarnMembistData = 8;
constexpr u16 kLocationNone = 0xFFFF;
constexpr u32 kDataWords = 5;

void PrintLongLine(u16 code, u16 loc) {
  const u32 channel = (loc >> 6) & 3;
  const u32 rank = loc & 7;
  TraceMessage(kTraceWarningLine,
               "MRC - Warning Code:0x%x on Socket#%d Br#%d Ch#%02x, Ddr#%02x, Dimm#%02x, Rank#%02x (if applicable)\n",
               code, loc >> 9, (loc >> 8) & 1, channel > 1 ? 0xFFu : channel, (loc >> 5) & 1, (loc >> 3) & 3,
               rank > 3 ? 0xFFu : rank);
}

}  // namespace

void PrintWarningLog(WarningLog log) {
  const u32 count = log.Count < kWarningLogEntries ? log.Count : kWarningLogEntries;
  for (u32 i = 0; i < count; ++i) {
    const u16 code = static_cast<u16>(log.Entry[i]);
    const u16 loc = static_cast<u16>(log.Entry[i] >> 16);
    if (code == kWarnMembistData) {
      PrintLongLine(code, loc);
      for (u32 k = 0; k < kDataWords && i + 1 < count; ++k) {
        ++i;
        if (k < 4)
          TraceMessage(kTraceWarningData, "MRC - AMB_MBDATA%d = %08x\n", k, log.Entry[i]);
        else
          TraceMessage(kTraceWarningData, "MRC - AMB_MBDATA8 = %08x\n", log.Entry[i]);
      }
    } else if (loc == kLocationNone) {
      TraceMessage(kTraceWarningLine, "MRC - Warning Code:0x%x on Socket#%d Br#%d\n", code, (loc >> 8) & 0xFF,
                   (loc >> 7) & 1);
    } else {
      PrintLongLine(code, loc);
    }
  }
}

}  // namespace sillet
