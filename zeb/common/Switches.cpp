/*
 * Sets the flags in namespace switches from the command line: each token between separators is
 * compared, without case, against the four names in words, and a match sets that flag.
 */
#include "common/Switches.h"

#include "common/Text.h"

#include <cstring>

void ParseSwitches(char* commandLine) {
  if (commandLine == nullptr) return;
  struct Word {
    const char* name;
    bool* flag;
  };
  static const Word words[] = {
      {"verbose", &switches::verbose},
      {"uptest", &switches::uptest},
      {"updebug", &switches::updebug},
      {"debug", &switches::debug},
  };
  static const char separators[] = " -/\n\t";
  char* p = commandLine;
  while (*p != '\0') {
    p += std::strspn(p, separators);
    if (*p == '\0') break;
    char* token = p;
    p += std::strcspn(p, separators);
    // Ending the token in place makes the compare see it alone, so "/DEBUG" sets debug but not
    // updebug.
    if (*p != '\0') *p++ = '\0';
    for (const Word& w : words) {
      if (EqualsNoCase(token, w.name)) *w.flag = true;
    }
  }
}
