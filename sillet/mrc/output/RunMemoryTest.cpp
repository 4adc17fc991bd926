// The quick memory test after the map is programmed: one dword per 4 KB
// page of [start, start + length), written and read back through the
// decoders, once with the pattern plus the address and once with its
// complement. The legacy hole below 1 MiB is left alone. A mismatch stops
// the boot.
#include "../../frame/Access.h"
#include "../../frame/Print.h"
#include "../MrcAssert.h"
#include "Output.h"

namespace sillet {

namespace {

bool InLegacyHole(u32 a) { return a >= kLegacyHoleStart && a < kLegacyHoleEnd; }

void WritePages(u32 start, u32 length, u32 pattern) {
  for (u32 offset = 0; offset < length; offset += kMemoryTestStep) {
    const u32 a = start + offset;
    if (!InLegacyHole(a)) MemWrite32(a, pattern + a);
    if (length - offset <= kMemoryTestStep) break;
  }
}

// The number of mismatching pages, counting stops at the limit.
u32 CheckPages(u32 start, u32 length, u32 pattern) {
  u32 errors = 0;
  for (u32 offset = 0; offset < length; offset += kMemoryTestStep) {
    const u32 a = start + offset;
    if (!InLegacyHole(a)) {
      const u32 v = MemRead32(a);
      if (v != pattern + a) {
        ++errors;
        if (errors == kMemoryTestMaxErrors) {
          TraceMessage(kTraceStatus, "MRC - Too many errors, skip the remaining test\n");
          break;
        }
        TraceMessage(kTraceStatus, "Address 0x%08X : 0x%08X   Expected:  0x%08X\n", a, v, pattern + a);
      }
    }
    if (length - offset <= kMemoryTestStep) break;
  }
  return errors;
}

}  // namespace

void RunMemoryTest(u32 start, u32 length) {
  TraceMessage(kTraceStatus, "MRC - Start memory test!\n");
  u32 pattern = kMemoryTestPattern;
  const u32 last = start + length - 1;
  u32 errors = 0;
  for (u32 pass = 0; pass < 2 && length != 0; ++pass) {
    if (MemRead32(start) == pattern + start) {
      TraceMessage(kTraceStatus, "MRC - Already tested!\n");
      break;
    }
    TraceMessage(kTraceStatus, "MRC - Write data to memory [0x%08X-0x%08X]\n", start, last);
    WritePages(start, length, pattern);
    TraceMessage(kTraceStatus, "MRC - Check data to  memory [0x%08X-0x%08X]\n", start, last);
    errors = CheckPages(start, length, pattern);
    if (errors > 0) {
      TraceMessage(kTraceStatus, "Test FAIL!!!\n");
      break;
    }
    TraceMessage(kTraceStatus, "Test PASS!!!\n");
    pattern = ~pattern;
  }
  TraceMessage(kTraceStatus, "End Memory Test\n");
  if (errors > 0) AssertOnError(MRC_MEMORY_TEST_FAILURE);
}

}  // namespace sillet
