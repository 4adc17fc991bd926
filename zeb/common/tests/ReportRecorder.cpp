/*
 * Keeps each report in one function-local list that tests read through Reports() and empty with
 * ClearReports(). Nothing is shown, and ReportLastError always returns 0.
 */
#include "common/tests/ReportRecorder.h"

#include "common/Report.h"

std::vector<RecordedReport>& Reports() {
  static std::vector<RecordedReport> reports;
  return reports;
}

void ClearReports() { Reports().clear(); }

unsigned long ReportLastError(ReportMode mode, const char* what, const char* caption) {
  Reports().push_back({"last-error", what, caption, mode == ReportMode::VerboseOnly});
  return 0;
}

void ReportBufferOverrun(const char* file, unsigned line, bool fatal) {
  // The text is "file:line", and the caption is "fatal" only for fatal overruns.
  Reports().push_back({"overrun", std::string(file) + ":" + std::to_string(line),
                       fatal ? "fatal" : "", false});
}
