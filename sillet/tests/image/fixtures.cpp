// Small programs linked against the image's layout by check_refused.py.
// Exactly one CASE_* macro is defined per build; only CASE_CLEAN may link.
#include "frame/Access.h"

using namespace sillet;

#if defined(CASE_DATA)
u32 bootCount = 5;  // initialised writable global
#define TOUCH bootCount++
#elif defined(CASE_BSS)
u32 bootCount;  // zero-initialised writable global
#define TOUCH bootCount++
#elif defined(CASE_CONSTRUCTOR)
struct Announcer {
  Announcer() { IoWrite8(0x80, 0x42); }
};
Announcer announcer;  // needs a constructor run at start-up
#define TOUCH (void)0
#elif defined(CASE_LOCAL_STATIC)
static u32 Next() {
  static u32 counter = IoRead32(0xE8);  // a hidden writable variable
  return ++counter;
}
#define TOUCH IoWrite32(0x80, Next())
#elif defined(CASE_PIC_GLOBAL)
extern const u32 kTable[4];
const u32 kTable[4] = {1, 2, 3, 4};
const u32* volatile tableAddress = kTable;  // a pointer that only relocation could fix
#define TOUCH IoWrite32(0x80, *tableAddress)
#elif defined(CASE_CLEAN)
const u32 kTable[4] = {1, 2, 3, 4};
#define TOUCH IoWrite32(0x80, kTable[IoRead8(0x81) & 3])
#else
#error "no case selected"
#endif

extern "C" [[noreturn]] void StartupMain(u32) {
  TOUCH;
  HaltForever();
}
