// Shared error reporting and bounded formatting. The declarations are free of Windows types so
// that the readers using them can be tested natively (tests link a recording stand-in).
#pragma once

#include <cstddef>
#include <cstdarg>

enum class ReportMode { Always, VerboseOnly };

// Builds "%s failed with error %d: %s" (what, code, the system's text for the code in US
// English) or "%s failed with error %d." when the system has no text. dest holds 512 chars.
constexpr std::size_t kSystemErrorTextSize = 512;
void FormatSystemError(unsigned long code, const char* what, char* dest);

// Returns the calling thread's last error code; when it is not 0 and the mode asks for it
// (always, or verbose-only with the verbose switch), shows FormatSystemError's text in a
// warning box with the caption.
unsigned long ReportLastError(ReportMode mode, const char* what, const char* caption);

// After a failed release of a memory block: in verbose mode and with a last error, shows the
// FormatSystemError text for "Failed to free memory" (caption "Error").
void ReportFreeFailure();

// True when the calling user's token is a member of the built-in Administrators group; false
// also when that cannot be checked.
bool IsUserAdministrator();

// Formats into dest (size includes the terminator), cutting the text and always terminating.
// When it did not fit and fatal or verbose is set, shows the "Buffer Overrun" box; with fatal
// the program then ends with exit code 1. Returns true when the whole text fitted.
bool FormatBounded(char* dest, std::size_t size, bool fatal, const char* file, unsigned line,
                   const char* format, ...) __attribute__((format(printf, 6, 7)));

// FormatBounded with the caller's file name and line.
#define FORMAT_BOUNDED(dest, size, fatal, ...) \
  FormatBounded((dest), (size), (fatal), __FILE_NAME__, __LINE__, __VA_ARGS__)

// Shows the "Buffer Overrun" box for FormatBounded and ends the program when fatal.
void ReportBufferOverrun(const char* file, unsigned line, bool fatal);
