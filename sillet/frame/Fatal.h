// The module's fatal stops and the error screen they share. None of the
// stops returns.
#pragma once

#include "Types.h"

namespace sillet {

// Console texts.
constexpr const char SYSTEM_HALTED_TEXT[] = "System Halted.";
constexpr const char NO_MEMORY_TEXT[] = "No configurable memory detected.\n\n";
constexpr const char QPI_ERROR_TEXT[] = "Error initializing QuickPath Interconnect.\n\n";
constexpr const char FATAL_DETAIL_FORMAT[] = "\n\n %s: %u   %s ";

// The QuickPath stage's stop behind every failed check: the detail line on
// the serial port (debug level bit 24), the error screen, about 50 seconds
// of status port signalling, then the halt.
[[noreturn]] void QpiFatalStop(const char* source, u32 line, const char* condition);

// A cleared screen in the normal character set.
void PrepareErrorScreen();
// "System Halted." blinking bright yellow on blue at the cursor.
void ShowSystemHalted();
// The error screen with one message, then "System Halted.".
void ShowErrorScreen(const char* message);
void ReportNoMemory();

// The memory stage's stop: a tag on the progress port, the error screen
// and the halt. Defined by the memory stage (mrc/).
[[noreturn]] void AssertOnError(u32 code);

}  // namespace sillet
