// OEM_EXTENDED_MEMORY_TEST_INFO at its address, in the boot in which the
// extended self test ran (CMOS 0x7E bit 4, set by its rendezvous): the
// header with the option and the time of the run, and the error records of
// every branch.
#include "../../frame/Access.h"
#include "../../frame/Print.h"
#include "../../platform/ExtendedCmos.h"
#include "Output.h"

namespace sillet {

namespace {

// RTC registers of the stamp: hours, minutes, seconds, day, month, year.
constexpr u8 kStampRegisters[6] = {4, 2, 0, 7, 8, 9};

}  // namespace

u32 BuildExtendedMemoryTestInfo(const MhubDiscoveryList& list) {
  const u8 cmos = ReadExtendedCmos(kCmosExtendedTest);
  if ((cmos & kExtendedTestRan) == 0) return 0;
  TestInfoStamp stamp;
  stamp.Option = (cmos & kExtendedTestOption2) ? 2 : 1;
  for (u32 i = 0; i < 6; ++i) {
    IoWrite8(kRtcIndexPort, kStampRegisters[i]);
    stamp.Time[i] = RtcToBcd(IoRead8(kRtcDataPort));
  }
  u8 bytes[kOutputStructureRoom];
  const ComposeResult built = ComposeExtendedTestInfo(list, stamp, bytes, sizeof(bytes));
  if (built.Length == 0) {
    TraceMessage(kTraceStatus, "\nMRC - Extended MemBist request selects no test: no MemBist output structure\n");
    return 0;
  }
  TraceMessage(kTraceStatus, "\n******* Copying MRC MemBist output structures to physical memory. *******");
  TraceMessage(kTraceStatus, "\n******* Copying OEM_EXTENDED_MEMORY_TEST_INFO to       0x%016X *******",
               kExtendedTestInfoAddress);
  if (built.Dropped != 0)
    TraceMessage(kTraceStatus, "\nMRC - %d MemBist error records do not fit, left out\n", built.Dropped);
  MemCopyToPhys(kExtendedTestInfoAddress, bytes, built.Length);
  return 0;
}

}  // namespace sillet
