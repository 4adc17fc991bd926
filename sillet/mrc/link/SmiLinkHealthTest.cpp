// The link health test: clear the error logs, set the controller's link
// error handling, then move data through the in-band path.
#include "../../frame/Print.h"
#include "../McRegisters.h"
#include "LinkRegisters.h"
#include "LinkWords.h"
#include "SmiLink.h"

namespace sillet {

namespace {

// Number of transactions handed to the in-band test.
constexpr u32 kInbandTestCount = 100;
// Bit 5 of Options2, while the next constant is bit 5 of Options.
constexpr u32 kOptionLinkDelays = 1u << 5;  // of the second option word
constexpr u32 kOptionX8Crossing = 1u << 5;
constexpr u8 kWidthX8 = 1u << 4;

}  // namespace

MrcStatus SmiLinkHealthTest(Host& host) {
  ResetErrorLogs(host.Socket, host.Branch);
  // Clears bits 3, 6 and 8 and sets bits 2:0 to 7.
  ModifyMc(host, MC_LINK_CONTROL, Bit(3) | Bit(6) | Bit(8) | 7, 7);
  WriteMc(host, MC_LINK_2CEC, 0x2FFFF);
  const bool westmere = host.CpuType == kCpuTypeWsmEx;
  const bool delays = westmere && (host.Options2 & kOptionLinkDelays);
  // 0x2CF0 is read only when the delays apply; otherwise HealthTest2CF4 gets 0 and ignores it.
  WriteMc(host, MC_LINK_2CF4, HealthTest2CF4(delays, delays ? ReadMc(host, MC_LINK_2CF0) : 0));
  WriteMc(host, MC_LINK_2840, 0xFF);
  ModifyMc(host, MC_LINK_2ACC, 0x200, 0x200);
  WriteMc(host, MC_LINK_2CB8, HealthTest2CB8(host.CpuStepping, host.DdrFrequency, host.RatioClass));
  // Runs only when neither DDR channel of SMI 0 reports x8 width and bit 9 of 0x2ACC, set just
  // above, reads back set; it then sets bit 3 of 0x2CB8.
  if (westmere && (host.Options & kOptionX8Crossing) && !(host.Smi[0].Ddr[0].WidthMask & kWidthX8) &&
      !(host.Smi[0].Ddr[1].WidthMask & kWidthX8) && (ReadMc(host, MC_LINK_2ACC) & Bit(9)))
    ModifyMc(host, MC_LINK_2CB8, FieldMask(3, 1), Bit(3));
  WriteMc(host, MC_ERROR_2884, 0x200);
  ModifyMc(host, MC_LINK_287C, Bit(9), 0);
  const MrcStatus status = InbandTransactionTest(host, kInbandTestCount);
  // Any nonzero status counts as a fail.
  TraceMessage(kTraceLink, status ? "MRC - S%d.Br%d SMI link health test fail\n"
                                  : "MRC - S%d.Br%d SMI link health test pass\n",
               host.Socket, host.Branch);
  return status;
}

}  // namespace sillet
