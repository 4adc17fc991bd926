// The Windows side of the shared reporting routines.
#include "common/Report.h"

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

bool IsUserAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                0, 0, 0, 0, 0, &admins)) {
    return false;
  }
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
  FreeSid(admins);
  return member != FALSE;
}

void ReportBufferOverrun(const char* file, unsigned line, bool fatal) {
  char text[MAX_PATH + 64];
  std::snprintf(text, sizeof text, "Fatal program error at File: %s, Line: %u!", file, line);
  MessageBoxA(GetActiveWindow(), text, "Buffer Overrun", MB_OK | MB_ICONWARNING);
  if (fatal) std::exit(1);
}
