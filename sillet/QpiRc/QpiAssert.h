// Checks of the QuickPath stage. A failed check ends in the QuickPath fatal
// stop with the source name, line and condition text that identify it in the
// field; the frame implements the stop.
#pragma once

#include "frame/Fatal.h"   // QpiFatalStop
#include "frame/Types.h"

namespace sillet {

// Source names as they appear in the detail line.
constexpr const char QPI_SRC_DISCOVERY[] = ".\\QpiRc\\QpiDiscovery";
constexpr const char QPI_SRC_LIB[] = ".\\QpiRc\\QpiLib";
constexpr const char QPI_SRC_LINKS[] = ".\\QpiRc\\QpiLinks";
constexpr const char QPI_SRC_MAIN[] = ".\\QpiRc\\QpiMain";
constexpr const char QPI_SRC_MISC[] = ".\\QpiRc\\QpiMisc";

}  // namespace sillet

// QPI_ASSERT(condition, source, line): the condition text is printed as written.
#define QPI_ASSERT(cond, source, line)                      \
  do {                                                      \
    if (!(cond)) ::sillet::QpiFatalStop((source), (line), #cond); \
  } while (0)

// Unconditional failure: printed as "FALSE".
#define QPI_FAIL(source, line) ::sillet::QpiFatalStop((source), (line), "FALSE")
