// The format engine shared by the serial, console and buffer sinks.
//
// Grammar: %[flag][width][,]conversion with one flag of '-' (no padding),
// '+' (plus sign) or ' ' (accepted, no effect); a width of digits (a leading
// '0' asks for zero padding) or '*' (taken from the next slot); ',' for
// digit grouping; conversions d i (signed), u (unsigned), x X p (hex, upper
// case digits), c (one character), s (text at an address). Anything else
// after '%' consumes nothing and prints nothing; there is no %% escape.
#include "Console.h"
#include "Registers.h"
#include "Print.h"

namespace sillet {

namespace {

struct Conversion {
  bool noPadding;   // '-'
  bool plusSign;    // '+'
  bool zeroPadding;
  bool grouping;
  u32 width;
};

void Emit(FormatTarget& target, u8 c) {
  switch (target.sink) {
    case FormatSink::Serial:
      SerialPutChar(c);
      break;
    case FormatSink::Console:
      ConsolePutChar(c);
      break;
    case FormatSink::Buffer:
      if (target.count + 1 < target.capacity) {
        target.buffer[target.count] = static_cast<char>(c);
        target.buffer[target.count + 1] = '\0';
      }
      break;
  }
  ++target.count;
}

// Builds the number least significant character first into buffer and
// returns its length.
u32 ConvertNumber(char* buffer, u32 value, u32 base, bool isSigned, const Conversion& conv) {
  bool negative = false;
  if (isSigned && value > 0x7FFFFFFFu) {
    negative = true;
    value = 0u - value;
  }
  const u32 groupSize = base == 10 ? 3 : 4;
  u32 length = 0;
  u32 digitsInGroup = 0;
  do {
    u32 digit = value % base;
    value /= base;
    buffer[length++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    if (conv.grouping && ++digitsInGroup == groupSize) {
      buffer[length++] = ',';
      digitsInGroup = 0;
    }
  } while (value != 0);
  if (buffer[length - 1] == ',') --length;

  if (negative) {
    buffer[length++] = '-';
  } else if (conv.plusSign) {
    buffer[length++] = '+';
  }

  if (!conv.noPadding) {
    // Widths beyond the buffer are cut to what it holds.
    u32 width = conv.width > MAX_FORMAT_WIDTH ? MAX_FORMAT_WIDTH : conv.width;
    char pad = conv.zeroPadding ? '0' : ' ';
    while (length < width) buffer[length++] = pad;
  }
  return length;
}

}  // namespace

u32 FormatMessage(FormatTarget& target, const char* format, const u32* args, u32 argCount) {
  const u32 start = target.count;
  u32 next = 0;
  auto takeSlot = [&]() -> u32 { return next < argCount ? args[next++] : (++next, 0u); };

  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      if (*p == '\n' && target.sink == FormatSink::Serial) Emit(target, '\r');
      Emit(target, static_cast<u8>(*p));
      continue;
    }
    ++p;
    Conversion conv = {};
    if (*p == '-') {
      conv.noPadding = true;
      ++p;
    } else if (*p == '+') {
      conv.plusSign = true;
      ++p;
    } else if (*p == ' ') {
      ++p;
    }
    if (*p >= '0' && *p <= '9') {
      if (*p == '0') {
        conv.zeroPadding = true;
        ++p;
      }
      while (*p >= '0' && *p <= '9') {
        u32 digit = static_cast<u32>(*p - '0');
        // Saturate: anything above the supported width pads the same.
        conv.width = conv.width > 0x0FFFFFFF ? conv.width : conv.width * 10 + digit;
        ++p;
      }
    } else if (*p == '*') {
      conv.width = takeSlot();
      ++p;
    }
    if (*p == ',') {
      conv.grouping = true;
      ++p;
    }

    char number[NUMBER_BUFFER_SIZE];
    u32 length = 0;
    switch (*p) {
      case '\0':
        return target.count - start;
      case 'd':
      case 'i':
        length = ConvertNumber(number, takeSlot(), 10, true, conv);
        break;
      case 'u':
        length = ConvertNumber(number, takeSlot(), 10, false, conv);
        break;
      case 'x':
      case 'X':
      case 'p':
        length = ConvertNumber(number, takeSlot(), 16, false, conv);
        break;
      case 'c':
        Emit(target, static_cast<u8>(takeSlot()));
        break;
      case 's': {
        const char* text = static_cast<const char*>(PointerTo(takeSlot()));
        while (*text != '\0') Emit(target, static_cast<u8>(*text++));
        break;
      }
      default:
        break;
    }
    while (length > 0) Emit(target, static_cast<u8>(number[--length]));
  }
  return target.count - start;
}

void PrintDebugMessageArgs(u32 level, const char* format, const u32* args, u32 argCount) {
  if ((level & LocalCsrRead32(DebugMaskRegister)) == 0) return;
  FormatTarget target = {FormatSink::Serial, 0, nullptr, 0};
  FormatMessage(target, format, args, argCount);
}

u32 PrintSerialMessageArgs(u32 /*level*/, const char* format, const u32* args, u32 argCount) {
  FormatTarget target = {FormatSink::Serial, 0, nullptr, 0};
  return FormatMessage(target, format, args, argCount);
}

u32 PrintConsoleMessageArgs(const char* format, const u32* args, u32 argCount) {
  FormatTarget target = {FormatSink::Console, 0, nullptr, 0};
  FormatMessage(target, format, args, argCount);
  return 0;
}

}  // namespace sillet
