// The four print operations of the module and the format engine behind
// them.
//
// The operations take their arguments the way a 32-bit varargs call would
// lay them out on the stack: one 32-bit slot per argument, two for a 64-bit
// value (low word first), pointers as 32-bit physical addresses. A small
// variadic front-end packs the arguments into such a slot array, so the one
// engine works the same on the image and on the 64-bit host build.
#pragma once

#include "Access.h"
#include "TraceLevels.h"
#include "Types.h"

namespace sillet {

// Level of the QuickPath stage's debug lines (bit 24 of the debug mask).
constexpr u32 QPI_DEBUG_LEVEL = 0x01000000;

// The debug serial port (16550-compatible).
constexpr u16 SERIAL_BASE = 0x2F8;
constexpr u16 SERIAL_TRANSMIT = SERIAL_BASE + 0;
constexpr u16 SERIAL_LINE_STATUS = SERIAL_BASE + 5;
constexpr u8 SERIAL_TRANSMIT_EMPTY = 1u << 5;

// Room for one number conversion: the widest padding plus sign, digits
// and separators of a 32-bit value fit.
constexpr u32 NUMBER_BUFFER_SIZE = 164;
constexpr u32 MAX_FORMAT_WIDTH = 160;
static_assert(MAX_FORMAT_WIDTH + 1 /*sign*/ + 3 /*separators*/ <= NUMBER_BUFFER_SIZE);

enum class FormatSink : u8 {
  Serial,   // SerialPutChar, CR inserted before every LF of the format text
  Console,  // ConsolePutChar, characters unchanged
  Buffer,   // a caller's buffer (host trace hook), characters unchanged
};

struct FormatTarget {
  FormatSink sink;
  u32 count;       // characters emitted so far
  char* buffer;    // FormatSink::Buffer only
  u32 capacity;    // including room for the terminator
};

// The one format engine. Returns the number of characters emitted by this
// call. Slots past argCount read as 0.
u32 FormatMessage(FormatTarget& target, const char* format, const u32* args, u32 argCount);

// Sinks.
u8 SerialPutChar(u8 c);

// Slot-array forms of the print operations.
void PrintDebugMessageArgs(u32 level, const char* format, const u32* args, u32 argCount);
u32 PrintSerialMessageArgs(u32 level, const char* format, const u32* args, u32 argCount);
u32 PrintConsoleMessageArgs(const char* format, const u32* args, u32 argCount);

namespace print_detail {

template <class T> struct IsPointer { static constexpr bool value = false; };
template <class T> struct IsPointer<T*> { static constexpr bool value = true; };

template <class T>
constexpr u32 SlotsOf() {
  return (!IsPointer<T>::value && sizeof(T) == 8) ? 2 : 1;
}

template <class T>
inline u32* Put(u32* out, T* pointer) {
  *out = AddressOf(pointer);
  return out + 1;
}

template <class T>
inline u32* Put(u32* out, T value) {
  static_assert(sizeof(T) <= 8, "print arguments are at most 64 bits");
  if constexpr (sizeof(T) == 8) {
    u64 wide = static_cast<u64>(value);
    out[0] = static_cast<u32>(wide);
    out[1] = static_cast<u32>(wide >> 32);
    return out + 2;
  } else {
    // Narrow signed values widen with their sign, as a varargs call would.
    *out = static_cast<u32>(value);
    return out + 1;
  }
}

template <class... A>
struct Slots {
  static constexpr u32 count = (0 + ... + SlotsOf<A>());
  u32 slot[count == 0 ? 1 : count] = {};
  explicit Slots(A... args) {
    u32* p = slot;
    ((p = Put(p, args)), ...);
    (void)p;
  }
};

}  // namespace print_detail

// Serial output when (level AND debug mask) is not zero.
template <class... A>
inline void PrintDebugMessage(u32 level, const char* format, A... args) {
  print_detail::Slots<A...> s(args...);
  PrintDebugMessageArgs(level, format, s.slot, s.count);
}

// Serial output, always; returns the characters sent (inserted CRs count).
template <class... A>
inline u32 PrintSerialMessage(u32 level, const char* format, A... args) {
  print_detail::Slots<A...> s(args...);
  return PrintSerialMessageArgs(level, format, s.slot, s.count);
}

// Text on the VGA console at the cursor with the current attribute; returns 0.
template <class... A>
inline u32 PrintConsoleMessage(const char* format, A... args) {
  print_detail::Slots<A...> s(args...);
  return PrintConsoleMessageArgs(format, s.slot, s.count);
}

// The memory stage's trace channel. It emits nothing. The host build can
// hand its lines to a hook (frame/host/TraceHook.h) to show them in the
// simulator; the image compiles every call away.
#if !defined(SILLET_IMAGE)
void TraceMessageArgs(u32 level, const char* format, const u32* args, u32 argCount);
bool TraceHookActive(u32 level);

template <class... A>
inline void TraceMessage(u32 level, const char* format, A... args) {
  if (!TraceHookActive(level)) return;
  print_detail::Slots<A...> s(args...);
  TraceMessageArgs(level, format, s.slot, s.count);
}
#else
template <class... A>
inline void TraceMessage(u32, const char*, A...) {}
#endif

}  // namespace sillet
