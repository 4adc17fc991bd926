/*
 * Checks FormatBounded: a result of up to size - 1 characters fits and returns true, while a
 * longer one is cut, terminated and returns false. An overrun is reported, naming file and line,
 * only when verbose is on or the call is fatal; a fatal report carries the caption "fatal".
 */
#include "common/Report.h"
#include "common/Switches.h"
#include "common/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(FormatBounded, FitsOrCutsAndAlwaysTerminates) {
  switches::verbose = false;
  ClearReports();
  char out[8];
  // The 'x' fill shows that FormatBounded writes the terminator itself.
  std::memset(out, 'x', sizeof out);
  EXPECT_TRUE(FormatBounded(out, sizeof out, false, "f.cpp", 1, "%s-%d", "ab", 42));
  EXPECT_STREQ(out, "ab-42");
  // Exactly size - 1 characters still fit.
  EXPECT_TRUE(FormatBounded(out, sizeof out, false, "f.cpp", 2, "%s", "1234567"));
  EXPECT_STREQ(out, "1234567");
  EXPECT_FALSE(FormatBounded(out, sizeof out, false, "f.cpp", 3, "%s", "12345678"));
  EXPECT_STREQ(out, "1234567");
  // A display text that does not fit is cut silently unless verbose.
  EXPECT_TRUE(Reports().empty());
}

TEST(FormatBounded, ReportsOverrunWhenFatalOrVerbose) {
  char out[4];
  ClearReports();
  switches::verbose = true;
  EXPECT_FALSE(FormatBounded(out, sizeof out, false, "Dlg.cpp", 77, "%s", "toolong"));
  // Switched off before the asserts, so a failing assert cannot leave verbose on for later tests.
  switches::verbose = false;
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].kind, "overrun");
  EXPECT_EQ(Reports()[0].text, "Dlg.cpp:77");
  EXPECT_EQ(Reports()[0].caption, "");

  ClearReports();
  EXPECT_FALSE(FormatBounded(out, sizeof out, true, "Tool.cpp", 9, "%s", "toolong"));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].caption, "fatal");
  EXPECT_STREQ(out, "too");
}

}  // namespace
