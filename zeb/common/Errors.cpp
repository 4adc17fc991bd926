// The Windows side of the shared reporting routines.
#include "common/Report.h"

#include "common/DeviceIo.h"
#include "common/Switches.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void FormatSystemError(unsigned long code, const char* what, char* dest) {
  char system[kSystemErrorTextSize] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), system,
                           sizeof system, nullptr);
  // The system's texts end in a line break, which a message box would only show as space.
  while (n > 0 && (system[n - 1] == '\r' || system[n - 1] == '\n' || system[n - 1] == ' ')) {
    system[--n] = '\0';
  }
  if (n > 0) {
    FORMAT_BOUNDED(dest, kSystemErrorTextSize, false, "%s failed with error %d: %s", what,
                   static_cast<int>(code), system);
  } else {
    FORMAT_BOUNDED(dest, kSystemErrorTextSize, false, "%s failed with error %d.", what,
                   static_cast<int>(code));
  }
}

unsigned long ReportLastError(ReportMode mode, const char* what, const char* caption) {
  DWORD code = GetLastError();
  if (code != 0 && (mode == ReportMode::Always || switches::verbose)) {
    char text[kSystemErrorTextSize];
    FormatSystemError(code, what, text);
    MessageBoxA(GetActiveWindow(), text, caption, MB_OK | MB_ICONWARNING);
  }
  return code;
}

void ReportFreeFailure() {
  DWORD code = GetLastError();
  if (switches::verbose && code != 0) {
    char text[kSystemErrorTextSize];
    FormatSystemError(code, "Failed to free memory", text);
    MessageBoxA(GetActiveWindow(), text, "Error", MB_OK | MB_ICONWARNING);
  }
}

// Asks the device layer, so that the test build can play a user without the rights.
bool IsUserAdministrator() { return Devices().UserIsAdministrator(); }

void ReportBufferOverrun(const char* file, unsigned line, bool fatal) {
  char text[MAX_PATH + 64];
  std::snprintf(text, sizeof text, "Fatal program error at File: %s, Line: %u!", file, line);
  MessageBoxA(GetActiveWindow(), text, "Buffer Overrun", MB_OK | MB_ICONWARNING);
  if (fatal) std::exit(1);
}
