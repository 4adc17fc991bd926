/*
 * Checks ConfigLookup and ReadDiagVersion against small files written to the test temporary
 * folder, each removed at the end of its test. Every table case runs one lookup into a buffer
 * prefilled with a marker, so it can tell a written value from an output left alone. Further tests
 * cover existence checks without output, streaming a section's key tokens to a callback, counting
 * numbered diskette sections, a missing file, and lines longer than one read. The ReadDiagVersion
 * cases check the line that follows the [DiagVersion] header and the "Unknown" default.
 */
#include "common/Config.h"
#include "common/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Binary mode keeps "\r\n" in a case's content unchanged in the file; a second call with the same
// name overwrites the earlier file.
std::string WriteFile(const std::string& name, const std::string& content) {
  std::string path = testing::TempDir() + "zeb_config_" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// A case expecting this marker asserts that ConfigLookup wrote nothing to the output.
constexpr const char* kUntouched = "<untouched>";

struct LookupCase {
  const char* name;
  const char* content;
  const char* section;  // nullptr: the whole file
  const char* key;
  bool prefix;
  // 0 passes a null output, so only the found result is checked.
  std::size_t outputSize;
  // The value ConfigLookup must return.
  bool found;
  const char* value;  // kUntouched when the output must not be written
};

// Holds a comment line, a key outside any section, headers in mixed case, padded values, a header
// followed by text ("[CD] old") and a value containing '=' and ':'.
const char kPackage[] =
    "; sample package\n"
    "Package: Server Update: A01\n"
    "\n"
    "[cd]\n"
    "ImageName   =   x.iso  \n"
    "Label = CDLABEL\n"
    "[HDD]\n"
    "ImageName=disk.img\n"
    "[CD] old\n"
    "ImageName=old.iso\n"
    "[DISKETTE]\n"
    "Files=a:b=c\n";

// Besides sections and case, these cases fix the rules for missing values. A key with no separator
// counts as found, yet a later line may still supply the value. An empty value after '=' also lets
// a later line supply one. A value of blanks alone is returned empty and ends the search. Lines
// with no key token are skipped.
const LookupCase kLookups[] = {
    {"header compares without case, value trimmed", kPackage, "[CD]", "ImageName", false, 260,
     true, "x.iso"},
    {"value keeps later separators", kPackage, nullptr, "Package", false, 128, true,
     "Server Update: A01"},
    {"key of another section is not found", kPackage, "[CD]", "ImageName2", false, 260, false,
     kUntouched},
    {"section stops at the next header", kPackage, "[CD]", "Files", false, 260, false, kUntouched},
    {"other section", kPackage, "[HDD]", "imagename", false, 260, true, "disk.img"},
    {"no section: first occurrence wins", kPackage, nullptr, "ImageName", false, 260, true,
     "x.iso"},
    {"text after the bracket names another section", "[CD] old\nImageName=old.iso\n", "[CD]",
     "ImageName", false, 260, false, kUntouched},
    {"'[CD] old' is a section of its own", kPackage, "[CD] old", "ImageName", false, 260, true,
     "old.iso"},
    {"value with '=' and ':'", kPackage, "[DISKETTE]", "Files", false, 260, true, "a:b=c"},
    {"prefix key", "[x]\nOEM Version=A05\n", nullptr, "OEM Ver", true, 20, true, "A05"},
    {"prefix key needs the prefix flag", "OEM Version=A05\n", nullptr, "OEM Ver", false, 20,
     false, kUntouched},
    {"key shorter than the prefix", "OEM=A05\n", nullptr, "OEM Ver", true, 20, false, kUntouched},
    {"key without value, later value", "Package\nPackage=x\n", nullptr, "Package", false, 128, true,
     "x"},
    {"key without value only", "Package\n", nullptr, "Package", false, 128, true, kUntouched},
    {"empty value after the separator", "Package=\nPackage = y\n", nullptr, "Package", false, 128,
     true, "y"},
    {"blank value is an empty value", "Package =   \nPackage = y\n", nullptr, "Package", false,
     128, true, ""},
    {"leading blanks and tabs", " \t Package \t=\t v w \t\n", nullptr, "package", false, 128, true,
     "v w"},
    {"value cut to the output", "OEM Ver=0123456789ABCDEFGHIJKLM\n", nullptr, "OEM Ver", true, 20,
     true, "0123456789ABCDEFGHI"},
    {"carriage returns are line ends", "[CD]\r\nImageName = y.iso\r\n", "[CD]", "ImageName",
     false, 260, true, "y.iso"},
    {"line without token ignored", "=orphan\n:x\nPackage=z\n", nullptr, "Package", false, 128, true,
     "z"},
    {"header as key without section", "[Disk1]\na=b\n", nullptr, "[disk1]", false, 0, true,
     kUntouched},
    {"missing key", kPackage, nullptr, "Nothing", false, 128, false, kUntouched},
    {"empty file", "", nullptr, "Package", false, 128, false, kUntouched},
};

class ConfigLookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(ConfigLookupTest, FindsTheValue) {
  const LookupCase& c = GetParam();
  std::string path = WriteFile("lookup.cfg", c.content);
  // The buffer is larger than outputSize so that a write past the given size would show.
  std::string buffer(c.outputSize + 64, '\0');
  // Only the marker's bytes are replaced and the rest stays zero, so out is terminated even when
  // ConfigLookup writes nothing.
  buffer.replace(0, std::string(kUntouched).size(), kUntouched);
  char* out = c.outputSize ? buffer.data() : nullptr;
  EXPECT_EQ(ConfigLookup(path.c_str(), c.section, c.key, c.prefix, out, c.outputSize), c.found);
  if (out != nullptr) {
    EXPECT_STREQ(out, c.value);
  }
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigLookupTest, testing::ValuesIn(kLookups),
                         [](const testing::TestParamInfo<LookupCase>& info) {
                           // The index names each case, because the descriptions hold spaces and
                           // quotes that googletest does not accept in parameter names.
                           return "case" + std::to_string(info.index);
                         });

TEST(ConfigLookup, ExistenceTestWithoutOutput) {
  std::string path = WriteFile("exists.cfg", kPackage);
  // With no section, a header can be looked up as a key, which tells whether that section exists.
  EXPECT_TRUE(ConfigLookup(path.c_str(), nullptr, "[DISKETTE]", false, nullptr, 0));
  EXPECT_FALSE(ConfigLookup(path.c_str(), nullptr, "[UP_COPY]", false, nullptr, 0));
  // With a section and a null output, true means the key exists inside that section.
  EXPECT_TRUE(ConfigLookup(path.c_str(), "[HDD]", "ImageName", false, nullptr, 0));
  std::remove(path.c_str());
}

TEST(ConfigLookup, StreamsASectionsLines) {
  std::string path = WriteFile("stream.cfg",
                               "[UP_DELETE]\n"
                               "; a comment\n"
                               "\n"
                               "  R,a=b\n"
                               "T,diag.exe\n"
                               "t:x\n"
                               "[UP_COPY]\n"
                               "DIAGS\\*.* \\\n");
  std::vector<std::string> lines;
  // Each key token of the section reaches the callback with comments, blank lines and leading
  // blanks skipped. A token ends at '=' or ':', so "R,a=b" gives "R,a" and "t:x" gives "t"; the
  // next header ends the stream.
  EXPECT_TRUE(ConfigLookup(path.c_str(), nullptr, "[UP_DELETE]", false, nullptr, 0,
                           [&](const char* token) {
                             lines.emplace_back(token);
                             return false;
                           }));
  EXPECT_EQ(lines, (std::vector<std::string>{"R,a", "T,diag.exe", "t"}));

  // A true result stops the stream.
  lines.clear();
  // Returning true from the first call stops the stream after "R,a".
  ConfigLookup(path.c_str(), nullptr, "[UP_DELETE]", false, nullptr, 0, [&](const char* token) {
    lines.emplace_back(token);
    return true;
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"R,a"}));

  lines.clear();
  // A missing section returns false without calling the callback once.
  EXPECT_FALSE(ConfigLookup(path.c_str(), nullptr, "[UP_NONE]", false, nullptr, 0,
                            [&](const char* token) {
                              lines.emplace_back(token);
                              return false;
                            }));
  EXPECT_TRUE(lines.empty());
  std::remove(path.c_str());
}

TEST(ConfigLookup, CountsConsecutiveDisketteSections) {
  std::string path = WriteFile("disks.cfg", "[Disk1]\na=1\n[Disk2]\na=2\n[Disk4]\na=4\n");
  // The number is one character advanced per step, as the diskette set creator does it.
  char name[] = "[Disk1]";
  int count = 0;
  // Counting stops at the first missing number: Disk1 and Disk2 are found and Disk3 is not, so
  // Disk4 is never tried and count ends at 2.
  while (ConfigLookup(path.c_str(), nullptr, name, false, nullptr, 0)) {
    ++count;
    ++name[5];
  }
  EXPECT_EQ(count, 2);
  std::remove(path.c_str());
}

TEST(ConfigLookup, MissingFileIsNotFoundAndReportedInVerboseOnly) {
  ClearReports();
  char out[16] = "keep";
  std::string path = testing::TempDir() + "zeb_config_missing.cfg";
  std::remove(path.c_str());
  EXPECT_FALSE(ConfigLookup(path.c_str(), nullptr, "Package", false, out, sizeof out));
  // A file that cannot be opened leaves the output as it was.
  EXPECT_STREQ(out, "keep");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].text, "Opening " + path);
  EXPECT_EQ(Reports()[0].caption, "File Open Failed");
  EXPECT_TRUE(Reports()[0].verboseOnly);
}

TEST(ConfigLookup, LongLinesAreReadAsSeveralLines) {
  // 8191 characters fill one read; what follows on the same line is read as the next line.
  std::string path = WriteFile("long.cfg", std::string(8191, 'x') + "Package=split\n");
  char out[128] = "";
  EXPECT_TRUE(ConfigLookup(path.c_str(), nullptr, "Package", false, out, sizeof out));
  EXPECT_STREQ(out, "split");

  // A value running past one read gives what the first read holds.
  path = WriteFile("longvalue.cfg", "Package=" + std::string(9000, 'v') + "\n");
  std::string big(9000, '\0');
  EXPECT_TRUE(ConfigLookup(path.c_str(), nullptr, "Package", false, big.data(), big.size()));
  // The first read of 8191 characters holds "Package=" (8) and then 8183 'v'.
  EXPECT_EQ(std::string(big.c_str()), std::string(8191 - 8, 'v'));
  std::remove(path.c_str());
}

struct DiagCase {
  const char* name;
  const char* content;
  const char* version;
};

// The version is the whole line after the header, trimmed at its end, cut to 31 characters and
// ended by a high byte such as 0xA0. Headers match without case after leading blanks and may carry
// trailing text; with ';' or '#' in front they are skipped. A header on the last line, or no
// header, gives "Unknown".
const DiagCase kDiagCases[] = {
    {"plain", "[General]\n[DiagVersion]\n5.2.1 \r\n", "5.2.1"},
    {"header with a comment after it", "[DiagVersion] ; new\nA12\n", "A12"},
    {"header without case, indented", "   [diagversion]\nv7\n", "v7"},
    {"commented headers are skipped", ";[DiagVersion]\nno\n#[DiagVersion]\nno\n[DiagVersion]\nyes\n",
     "yes"},
    {"header on the last line", "x\n[DiagVersion]\n", "Unknown"},
    {"no header", "version=1\n", "Unknown"},
    {"version cut to 31 characters", "[DiagVersion]\n0123456789012345678901234567890123456789\n",
     "0123456789012345678901234567890"},
    {"high bytes end the version", "[DiagVersion]\nV1\xA0\xFF\n", "V1"},
    {"the version is not a key line", "[DiagVersion]\nVersion = 3\n", "Version = 3"},
};

class DiagVersionTest : public testing::TestWithParam<DiagCase> {};

TEST_P(DiagVersionTest, ReadsTheLineAfterTheHeader) {
  std::string path = WriteFile("diag.ini", GetParam().content);
  // The prefill shows that every case writes over the buffer, "Unknown" included.
  char out[kDiagVersionSize] = "garbage";
  ReadDiagVersion(out, path.c_str());
  EXPECT_STREQ(out, GetParam().version);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, DiagVersionTest, testing::ValuesIn(kDiagCases));

TEST(ReadDiagVersion, MissingFileGivesUnknown) {
  char out[kDiagVersionSize] = "garbage";
  ReadDiagVersion(out, "/nonexistent/zeb/VornDiag.ini");
  EXPECT_STREQ(out, "Unknown");
}

}  // namespace
