// The image tool's command lines, the firmware version they carry and the exit code messages.
#include "common/ToolCommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/Switches.h"
#include "common/tests/ReportRecorder.h"

namespace {

// One line per medium, built into the same fixed buffer. With the verbose switch off and the list
// cleared, any report would come from these calls.
TEST(ToolCommandLine, EachMediumWithItsLabel) {
  switches::verbose = false;
  ClearReports();
  char line[kToolCommandLineSize];
  const char* image = "C:\\pkg\\~ZN12.tmp";
  BuildCdCommandLine(line, "A01.02.03", image);
  // For CD, the dots of the version become underscores in both the -v label and the -N volume
  // name. HDD and DISKETTE keep the dots.
  EXPECT_STREQ(line, "volbake.exe zeb.cfg CD -v\"A01_02_03\" -N\"A01_02_03\" -i\"C:\\pkg\\~ZN12.tmp\"");
  // The number is placed after -t exactly as given.
  BuildFlashCommandLine(line, "A01.02.03", 7831552, image);
  EXPECT_STREQ(line, "volbake.exe zeb.cfg FLASH -v\"A01_02_03\" -t7831552 -i\"C:\\pkg\\~ZN12.tmp\"");
  BuildHddCommandLine(line, "A01.02.03", "D:\\out\\disk.img");
  EXPECT_STREQ(line, "volbake.exe zeb.cfg HDD -v\"A01.02.03\" -i\"D:\\out\\disk.img\"");
  BuildDisketteCommandLine(line, "A01.02.03", "a.img");
  EXPECT_STREQ(line, "volbake.exe zeb.cfg DISKETTE -v\"A01.02.03\" -i\"a.img\"");
  // The disk-set form names the section "Disk<n>" in quotes instead of a medium keyword.
  BuildDiskSetCommandLine(line, 3, "A01.02.03", image);
  EXPECT_STREQ(line, "volbake.exe zeb.cfg \"Disk3\" -v\"A01.02.03\" -i\"C:\\pkg\\~ZN12.tmp\"");
  EXPECT_TRUE(Reports().empty());
}

// "X12_34_56_7" has 11 characters, while the volume name keeps all 16 of "X12.34.56.78.90Z".
TEST(ToolCommandLine, LabelIsCutToElevenAndVolumeNameKeepsUpToThirtyTwo) {
  char line[kToolCommandLineSize];
  BuildCdCommandLine(line, "X12.34.56.78.90Z", "i.iso");  // 16 characters
  EXPECT_STREQ(line, "volbake.exe zeb.cfg CD -v\"X12_34_56_7\" -N\"X12_34_56_78_90Z\" -i\"i.iso\"");
  BuildHddCommandLine(line, "X12.34.56.78.90Z", "h.img");
  EXPECT_STREQ(line, "volbake.exe zeb.cfg HDD -v\"X12.34.56.7\" -i\"h.img\"");
}

TEST(ToolCommandLine, ALineThatDoesNotFitIsAFatalOverrun) {
  switches::verbose = false;
  char line[kToolCommandLineSize];
  ClearReports();
  BuildDisketteCommandLine(line, "A01", "");
  // The fixed part is measured from a line with an empty image path, so fits fills the buffer
  // exactly and over is one character longer.
  const std::size_t fixed = std::strlen(line);
  // 299 characters and the terminator fit; one more does not.
  const std::string fits(kToolCommandLineSize - 1 - fixed, 'p'), over(fits.size() + 1, 'p');
  BuildDisketteCommandLine(line, "A01", fits.c_str());
  EXPECT_EQ(std::strlen(line), kToolCommandLineSize - 1);
  EXPECT_TRUE(Reports().empty());
  BuildDisketteCommandLine(line, "A01", over.c_str());
  // The overflow shows up as exactly one "overrun" report. Its text starts with the source file
  // name because the recorder formats it as file:line.
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].kind, "overrun");
  EXPECT_EQ(Reports()[0].caption, "fatal");
  EXPECT_EQ(Reports()[0].text.rfind("ToolCommand.cpp:", 0), 0u);
}

// Each case rewrites the same temporary file and reads it back. Both "OEM Ver =" and "OEM
// Version:" yield the value. A value longer than 19 characters is cut, and an empty value or a
// missing key gives "Unknown".
TEST(FirmwareVersion, ReadFromTheVersionFileOrUnknown) {
  const std::string path = ::testing::TempDir() + "zeb_version_test.txt";
  char version[kFirmwareVersionSize];
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Product = Server\r\nOEM Ver = A05.1.2\r\n", "A05.1.2"},
      {"OEM Version: 1234567890123456789012345\n", "1234567890123456789"},  // 19 kept
      {"OEM Ver =\n", "Unknown"},
      {"Other = 1\n", "Unknown"},
  };
  for (const Case& c : cases) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(c.text, f);
    std::fclose(f);
    ReadFirmwareVersion(version, path.c_str());
    EXPECT_STREQ(version, c.expected) << c.text;
  }
  // With the file removed, reading falls back to "Unknown" as well.
  std::remove(path.c_str());
  ReadFirmwareVersion(version, path.c_str());
  EXPECT_STREQ(version, "Unknown");
}

TEST(ImageToolErrorText, EveryCodeHasItsMessage) {
  char scratch[kToolErrorTextSize];
  // Code 0 means success and yields no text at all.
  EXPECT_EQ(ImageToolErrorText(0, scratch), nullptr);
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {-1, "Volbake failed to start."},
      {1, "Error allocating memory."},
      {15, "Cannot find the root directory specified or no files exist in the directory."},
      {35, "Invalid name for a directory entry (cannot begin with a space)."},
      {36, "Unknown error creating the media image. (36)"},
      {37, "Unknown error creating the media image. (37)"},
      {38, "Error finding a file."},
      {43, "The volume type is FAT32 which is not supported."},
      {59, "Help was displayed."},
      {79, "Total sectors must be specified to use the extended partition (LBA) option."},
      {80, "Unknown error creating the media image. (80)"},
      {-2, "Unknown error creating the media image. (4294967294)"},
  };
  // -2 is shown as 4294967294, its unsigned 32-bit form, while -1 has its own start-failure
  // sentence.
  for (const Case& c : cases) EXPECT_STREQ(ImageToolErrorText(c.code, scratch), c.text) << c.code;
  // Every documented code has a sentence of its own; only 36 and 37 fall to the unknown text.
  for (int code = 1; code <= 79; ++code) {
    const std::string text = ImageToolErrorText(code, scratch);
    const bool unknown = text.rfind("Unknown error", 0) == 0;
    EXPECT_EQ(unknown, code == 36 || code == 37) << code;
    EXPECT_EQ(text.back(), unknown ? ')' : '.') << code;
  }
}

}  // namespace
