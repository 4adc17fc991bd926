// The QuickPath fatal stop of the tests: it throws, so a test can see which
// check stopped the stage.
#pragma once

#include <string>

#include "QpiRc/QpiAssert.h"

namespace qpi_test {

struct QpiStopped {
  std::string source;
  unsigned line;
  std::string condition;
};

}  // namespace qpi_test
