// First C++ code after reset: Entry32 (image/Reset.S) has entered flat
// protected mode, set up cache-as-RAM and put the stack at its top.
// The start-up path grows here; for now the processor reports that it
// reached 32-bit code and hands over to the module entry when linked in.
#include "frame/Access.h"

namespace sillet {

// Provided by the module frame once it exists; a weak reference keeps the
// image linkable without it (the address is then 0).
u32 ModuleEntry(u32 mode, PhysAddr block) __attribute__((weak));

namespace {
constexpr u16 kPostPort = 0x80;
constexpr u8 kPostStartupDone = 0x0F;
constexpr u32 kStartupEntryMode = 0x20000;
}  // namespace

}  // namespace sillet

extern "C" [[noreturn]] void StartupMain(sillet::u32 bistResult) {
  using namespace sillet;
  (void)bistResult;
  IoWrite8(kPostPort, kPostStartupDone);
  if (&ModuleEntry != nullptr) ModuleEntry(kStartupEntryMode, 0);
  HaltForever();
}
