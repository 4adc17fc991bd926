// The shared helpers on the real system (run under Wine).
#include "common/Config.h"
#include "common/Report.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

TEST(FormatSystemError, UsesTheSystemTextOrTheShortForm) {
  char text[kSystemErrorTextSize];
  FormatSystemError(ERROR_ACCESS_DENIED, "Copy failed. A write to the device", text);
  // "...: Access is denied." on Windows; Wine words it a little differently.
  const std::string withText = text;
  const std::string head = "Copy failed. A write to the device failed with error 5: Access ";
  EXPECT_EQ(withText.substr(0, head.size()), head);
  EXPECT_EQ(withText.back(), '.');  // the system's line break is gone
  FormatSystemError(0x2FFFFFFF, "Nothing", text);
  EXPECT_STREQ(text, "Nothing failed with error 805306367.");
}

TEST(ReportLastError, ReturnsTheLastErrorAndShowsNothingForZero) {
  SetLastError(0);
  EXPECT_EQ(ReportLastError(ReportMode::Always, "Quiet", "Error"), 0u);
  SetLastError(ERROR_FILE_NOT_FOUND);
  // Verbose-only without the verbose switch: nothing is shown, the code comes back.
  EXPECT_EQ(ReportLastError(ReportMode::VerboseOnly, "Quiet", "Error"), 2u);
}

TEST(ConfigLookup, ReadsWindowsTextFiles) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  std::string path = std::string(dir) + "zeb_win32_test.cfg";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("Package = Win Package \r\n[CD]\r\nImageName=a.iso\r\n", f);
  std::fclose(f);
  char value[64] = "";
  EXPECT_TRUE(ConfigLookup(path.c_str(), nullptr, "package", false, value, sizeof value));
  EXPECT_STREQ(value, "Win Package");
  EXPECT_TRUE(ConfigLookup(path.c_str(), "[cd]", "ImageName", false, value, sizeof value));
  EXPECT_STREQ(value, "a.iso");
  DeleteFileA(path.c_str());
}

TEST(IsUserAdministrator, AnswersWithoutFailing) {
  // Wine runs everyone as an administrator; the point is that the check itself works.
  EXPECT_TRUE(IsUserAdministrator());
}

}  // namespace
