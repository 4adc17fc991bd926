// AssertOnError alone in its file: host tests of the frame provide their
// own stop, and must not pull this one in with something else.
#include "MrcAssert.h"

#include "../frame/Access.h"
#include "../frame/Fatal.h"
#include "../frame/Print.h"
#include "../frame/Progress.h"

namespace sillet {

namespace {
constexpr const char MEMORY_ERROR_TEXT[] = "Error Initializing Memory Subsystem.\n";
}

void AssertOnError(u32 code) {
  TraceMessage(1, "MRC - ASSERT ON ERROR[%08x] (Refer to MRC Users Guide for detailed error information)\n",
               code);
  IoWrite32(ProgressPort, AssertTag(code));
  if (code == MRC_FATAL_NO_MEMORY) {
    TraceMessage(1, "BIOS - No memory discovered during MRC for SYSTEM BOOT.\n");
    StatusPortSignal(STAGE_MEMORY, STATUS_NO_MEMORY);
    IoWrite32(ProgressPort, kNoMemoryFinalTag);
  } else {
    ShowErrorScreen(MEMORY_ERROR_TEXT);
  }
  StatusPortSignal(STAGE_MEMORY, STATUS_MEMORY_FAILURE);
  IoWrite8(PostCodePort, static_cast<u8>(code));
  HaltForever();
}

}  // namespace sillet
