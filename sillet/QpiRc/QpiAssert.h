// Checks of the QuickPath stage. A failed check ends in the QuickPath fatal
// stop with the source name, line and condition text that identify it in the
// field; the frame implements the stop.
#pragma once

#include "frame/Fatal.h"   // QpiFatalStop
#include "frame/Types.h"

namespace sillet {

// Source names as they appear in the detail line. A stop is known in the
// field by its (source name, line) pair: service notes and captured logs
// key on it. The pairs of the documented stops are therefore fixed numbers,
// not this tree's file names and __LINE__: a check keeps its pair when the
// code moves (the "QpiMain" stops of the socket-ready wait and the IOH
// census run inside the exploration, in QpiDiscovery.cpp). Checks that have
// no documented pair use __LINE__ of the file they are in. The scenario
// table pins the pairs the boots can reach.
constexpr const char QPI_SRC_DISCOVERY[] = ".\\QpiRc\\QpiDiscovery";
constexpr const char QPI_SRC_LIB[] = ".\\QpiRc\\QpiLib";
constexpr const char QPI_SRC_LINKS[] = ".\\QpiRc\\QpiLinks";
constexpr const char QPI_SRC_MAIN[] = ".\\QpiRc\\QpiMain";

}  // namespace sillet

// QPI_ASSERT(condition, source, line): the condition text is printed as written.
#define QPI_ASSERT(cond, source, line)                      \
  do {                                                      \
    if (!(cond)) ::sillet::QpiFatalStop((source), (line), #cond); \
  } while (0)

// Unconditional failure: printed as "FALSE".
#define QPI_FAIL(source, line) ::sillet::QpiFatalStop((source), (line), "FALSE")
