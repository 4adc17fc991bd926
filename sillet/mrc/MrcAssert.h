// The memory stage's fatal stop: a four-character tag on the progress
// port, then the halt. Also the warning log, which stops through it when
// halt-on-error is set.
#pragma once

#include "../frame/Types.h"
#include "Host.h"
#include "MrcStatus.h"

namespace sillet {

// Fatal codes that are not status codes.
inline constexpr u32 MRC_FATAL_NO_MEMORY = 0xE1;
inline constexpr u32 MRC_FATAL_INTERLEAVE = 0xF0;
inline constexpr u32 MRC_FATAL_NO_LEGACY_MEMORY = 0xF3;
inline constexpr u32 MRC_FATAL_DECODER_FULL = 0xF4;
inline constexpr u32 MRC_FATAL_DECODER_SIZE = 0xF5;
inline constexpr u32 MRC_FATAL_NO_IOH = 0x40F0;
inline constexpr u32 MRC_FATAL_NO_SOCKET = 0x40F1;
inline constexpr u32 MRC_FATAL_ROUTE_ENTRY = 0x40F2;
inline constexpr u32 MRC_FATAL_SEMAPHORE = 0x40F3;

// Tags, four ASCII letters read from the most significant byte down.
constexpr u32 Tag(char a, char b, char c, char d) {
  return (static_cast<u32>(static_cast<u8>(a)) << 24) | (static_cast<u32>(static_cast<u8>(b)) << 16) |
         (static_cast<u32>(static_cast<u8>(c)) << 8) | static_cast<u32>(static_cast<u8>(d));
}

// The tag AssertOnError writes to port 0xE8 for a fatal code. For 0xE1
// this is the first of its two tags; kNoMemoryFinalTag follows the beeps.
constexpr u32 AssertTag(u32 code) {
  switch (code) {
    case MRC_FATAL_NO_MEMORY: return Tag('M', 'N', 'o', 'M');
    case MRC_FATAL_INTERLEAVE: return Tag('M', 'N', 'L', 'V');
    case MRC_FATAL_NO_LEGACY_MEMORY: return Tag('M', 'N', 'M', 'L');
    case MRC_FATAL_DECODER_FULL: return Tag('M', 'S', 'E', 'O');
    case MRC_FATAL_DECODER_SIZE: return Tag('M', 'T', 'B', 'E');
    case MRC_STRUCTURE_FAILURE: return Tag('M', 'M', 'S', 'E');
    case MRC_NO_SBSP_ID: return Tag('M', 'N', 'S', 'F');
    case MRC_MEMORY_TEST_FAILURE: return Tag('M', 'T', 's', 't');
    case MRC_FATAL_NO_IOH: return Tag('M', 'N', 'I', 'O');
    case MRC_FATAL_NO_SOCKET: return Tag('M', 'N', 'P', 'R');
    case MRC_FATAL_ROUTE_ENTRY: return Tag('M', 'R', 'B', 'X');
    case MRC_FATAL_SEMAPHORE: return Tag('M', 'S', 'E', 'M');
    default: return Tag('M', 'G', 'e', 'n');
  }
}
inline constexpr u32 kNoMemoryFinalTag = Tag('M', 'N', 'O', 'M');

// Stops the processor for good, reporting code on the progress ports (and,
// for every code but 0xE1, on the console).
[[noreturn]] void AssertOnError(u32 code);

// Appends a warning to the Host's log, or stops with 0x4000 + code when
// halt-on-error is set. A full log drops the warning.
void LogWarning(Host& host, u16 code, u8 a, u8 b, u8 c);

}  // namespace sillet
