// The number of diskettes in a set, from the package configuration's [DiskN] headers.

#include "media/DisketteSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// Counting starts at [Disk1] and stops at the first missing number, so [Disk4] after [Disk2] is
// not counted and a set starting at [Disk2] counts 0. A lower-case [disk1] also counts, a line
// with text after the bracket does not, and ten headers give 9.
TEST(DisketteSet, ConsecutiveHeadersFromDisk1) {
  struct Case {
    const char* config;
    unsigned count;
  } cases[] = {
      {"[Disk1]\na=1\n[Disk2]\n[Disk3]\nb=2\n", 3},
      {"[Disk1]\n[Disk2]\n[Disk4]\n", 2},
      {"[disk1]\n", 1},
      {"[Disk2]\n[Disk3]\n", 0},
      {"[Disk1] old\n", 0},
      {"Package=x\n", 0},
      {"[Disk1]\n[Disk2]\n[Disk3]\n[Disk4]\n[Disk5]\n[Disk6]\n[Disk7]\n[Disk8]\n[Disk9]\n[Disk10]\n", 9},
      {"[Disk1]\n[Disk2]\n[Disk3]\n[Disk4]\n[Disk5]\n[Disk6]\n[Disk7]\n[Disk8]\n[Disk9]\n[Disk:]\n", 9},  // ':' ends a line's token
  };
  const auto path = std::filesystem::temp_directory_path() / "zeb-disketteset-test.cfg";
  for (const Case& c : cases) {
    // The temporary stream is flushed and closed at the end of this statement, before
    // CountDiskettes reads the file.
    std::ofstream(path) << c.config;
    EXPECT_EQ(CountDiskettes(path.c_str()), c.count) << c.config;
  }
  std::filesystem::remove(path);
  // A file that cannot be opened counts 0.
  EXPECT_EQ(CountDiskettes("/nonexistent/zeb.cfg"), 0u);
}
