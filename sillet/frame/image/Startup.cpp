// First C++ code after reset: Entry32 (image/Reset.S) has entered flat
// protected mode, set up cache-as-RAM and put the stack at its top. The
// start-up path elects the boot processor (or parks this one), and the
// boot processor makes the start-up path's own call of the module entry.
#include "frame/Access.h"
#include "frame/ModuleEntry.h"

namespace {
constexpr sillet::u16 kPostPort = 0x80;
constexpr sillet::u8 kPostStartupDone = 0x0F;
}  // namespace

extern "C" [[noreturn]] void StartupMain(sillet::u32 bistResult) {
  using namespace sillet;
  (void)bistResult;
  StartupPath();
  IoWrite8(kPostPort, kPostStartupDone);
  ModuleEntry(STARTUP_ENTRY_MODE, 0);
  HaltForever();
}
