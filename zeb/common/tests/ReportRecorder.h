// A recording stand-in for the Windows reporting routines, for native tests.
#pragma once

#include <string>
#include <vector>

struct RecordedReport {
  std::string kind;  // "last-error", "overrun"
  std::string text;
  std::string caption;
  bool verboseOnly = false;
};

// Everything reported since the last ClearReports().
std::vector<RecordedReport>& Reports();
void ClearReports();
