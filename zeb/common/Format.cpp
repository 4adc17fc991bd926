#include "common/Report.h"

#include "common/Switches.h"

#include <cstdio>

bool FormatBounded(char* dest, std::size_t size, bool fatal, const char* file, unsigned line,
                   const char* format, ...) {
  if (dest == nullptr || size == 0) return false;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(dest, size, format, args);
  va_end(args);
  dest[size - 1] = '\0';
  // Some run times return -1 instead of the needed length when the text is cut.
  bool fitted = n >= 0 && static_cast<std::size_t>(n) < size;
  if (!fitted && (fatal || switches::verbose)) ReportBufferOverrun(file, line, fatal);
  return fitted;
}
