// OEM_DDR_MARGIN_INFO_UNION at its address, in every boot that reaches the
// copies: one record per recorded rank and SMI channel, with the table of
// eyes on the trace channel.
#include "../../frame/Access.h"
#include "../../frame/Print.h"
#include "Output.h"

namespace sillet {

namespace {

void PrintDashes() {
  constexpr u32 kDashes = 89;
  char line[kDashes + 2];
  for (u32 i = 0; i < kDashes; ++i) line[i] = '-';
  line[kDashes] = '\n';
  line[kDashes + 1] = 0;
  TraceMessage(kTraceMarginTable, line);
}

}  // namespace

u32 BuildDdrMarginInfo(const MhubDiscoveryList& list) {
  TraceMessage(kTraceStatus, "\n******* Copying MRC DDR Margin output structures to physical memory. *******");
  TraceMessage(kTraceStatus, "\n******* Copying OEM_DDR_MARGIN_INFO_UNION to       0x%016X *******\n",
               kMarginInfoAddress);
  u8 bytes[kOutputStructureRoom];
  const ComposeResult built = ComposeDdrMarginInfo(list, bytes, sizeof(bytes));
  TraceMessage(kTraceMarginTable, "                       RxDqEye    TxDqEye    RdVrefEye    WrVrefEye \n");
  PrintDashes();
  for (u32 i = 0; i < built.Records; ++i) {
    const u8* p = bytes + kMarginHeaderBytes + kMarginRecordBytes * i;
    const u8 loc = p[3];
    TraceMessage(kTraceMarginTable, "S%d.Br%d.Ch%d.Ddr%d.D%d.R%d:    %3d         %3d         %3d         %3d\n",
                 loc >> 4, (loc >> 3) & 1, loc & 1, (loc >> 1) & 1, (loc >> 2) & 1, p[4], p[5], p[6], p[7], p[8]);
  }
  MemCopyToPhys(kMarginInfoAddress, bytes, built.Length);
  return 0;
}

}  // namespace sillet
