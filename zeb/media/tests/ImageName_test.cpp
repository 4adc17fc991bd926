// Default image file names and the USB drive list's decisions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/ImageName.h"
#include "media/UsbDrive.h"

namespace {

// One configured value, the folder it is read against, and the full name DefaultImageFileName
// should produce.
struct NameCase {
  const char* value;
  const char* folder;  // null: the current folder cannot be read
  const char* expected;
};

// A relative value is joined to the folder with one backslash, with none added after a folder like
// "C:\" that already ends in one. A value starting with a backslash or a drive letter is kept as
// it is, and without a readable folder the value stands alone.
TEST(DefaultImageFileName, FromTheConfiguredValue) {
  const NameCase cases[] = {
      {"bios.iso", "C:\\Pkg", "C:\\Pkg\\bios.iso"},
      {"\\Images\\a.iso", "C:\\Pkg", "\\Images\\a.iso"},
      {"D:x.iso", "C:\\Pkg", "D:x.iso"},
      {"D:\\x\\y.iso", "C:\\Pkg", "D:\\x\\y.iso"},
      {"sub\\a.iso", "C:\\Pkg", "C:\\Pkg\\sub\\a.iso"},
      {"a.iso", "C:\\", "C:\\a.iso"},
      {"a.iso", nullptr, "a.iso"},
      {"noext", "C:\\Pkg", "C:\\Pkg\\noext"},
      // No file name in the value: the fallback name in the current folder.
      {"", "C:\\Pkg", "C:\\Pkg\\bios.iso"},
      {"", "C:\\", "C:\\bios.iso"},
      {"", nullptr, "bios.iso"},
      {"\\Images\\", "C:\\Pkg", "C:\\Pkg\\bios.iso"},
      {".iso", "C:\\Pkg", "C:\\Pkg\\bios.iso"},
  };
  for (const NameCase& c : cases) {
    char out[kImageFileNameSize];
    DefaultImageFileName(c.value, c.folder, "bios.iso", out);
    EXPECT_STREQ(out, c.expected) << "value '" << c.value << "' in "
                                  << (c.folder ? c.folder : "(unreadable)");
  }
}

// 249 folder characters, a separator and 100 value characters exceed the buffer, so the name is
// cut to kImageFileNameSize - 1 characters plus its terminator. out has 8 spare bytes pre-filled
// with 'x', and the byte just past the limit must still hold one.
TEST(DefaultImageFileName, LongNamesAreCutNotOverrun) {
  const std::string folder(249, 'f');
  const std::string value(100, 'v');
  char out[kImageFileNameSize + 8];
  std::memset(out, 'x', sizeof out);
  DefaultImageFileName(value.c_str(), folder.c_str(), "diags.img", out);
  EXPECT_EQ(std::strlen(out), kImageFileNameSize - 1);
  EXPECT_EQ(out[kImageFileNameSize], 'x');
}

// The name starts after the last backslash or after a drive's colon; a path ending in a separator
// has an empty name.
TEST(FileNamePart, AfterTheLastSeparatorOrDrive) {
  EXPECT_STREQ(FileNamePart("C:\\a\\b.iso"), "b.iso");
  EXPECT_STREQ(FileNamePart("D:x.iso"), "x.iso");
  EXPECT_STREQ(FileNamePart("x.iso"), "x.iso");
  EXPECT_STREQ(FileNamePart("C:\\a\\"), "");
}

// The allowed range is open at both ends: 3,000,001 to 16,999,999,999 bytes pass. DriveCapacity
// takes the last sector's index, so 15,624,999 gives 15,625,000 × 512 = 8,000,000,000, and
// 0xFFFFFFFF gives 2^32 × 512, far over the limit.
TEST(UsbDrive, SizeLimitsInSixtyFourBits) {
  EXPECT_FALSE(UsbSizeAllowed(3000000));
  EXPECT_TRUE(UsbSizeAllowed(3000001));
  EXPECT_TRUE(UsbSizeAllowed(16999999999ull));
  EXPECT_FALSE(UsbSizeAllowed(17000000000ull));
  // An 8 GB drive: its size in bytes does not fit in 32 bits.
  EXPECT_EQ(DriveCapacity(15624999, 512), 8000000000ull);
  EXPECT_TRUE(UsbSizeAllowed(DriveCapacity(15624999, 512)));
  EXPECT_FALSE(UsbSizeAllowed(DriveCapacity(0xFFFFFFFF, 512)));
  EXPECT_EQ(DriveCapacity(kFlashLastSectorLimit, kFlashSectorSize), 2113929216ull);
}

// Sizes are whole megabytes rounded to nearest, so 499,999 becomes 0 and 1,500,000 becomes 2. The
// vendor is cut to 8 characters and the product to 16, trailing spaces are trimmed, and a zero
// letter or null piece leaves its part out.
TEST(UsbDrive, EntryTextFromItsPieces) {
  struct Case {
    UsbEntryPieces pieces;
    const char* expected;
  } cases[] = {
      {{'E', "FAT", "STICK", 8000000000ull, "ACME    ", "Flash Disk      ", "1.00    "},
       "(E:) [FAT:STICK] 8000MB - ACME Flash Disk 1.00"},
      {{0, nullptr, nullptr, 2000000000ull, "ACME", "Flash Disk", nullptr},
       "2000MB - ACME Flash Disk"},
      {{'F', nullptr, nullptr, 499999, "VENDORNAMELONG", "PRODUCT-NAME-LONGER-THAN-16", nullptr},
       "(F:) 0MB - VENDORNA PRODUCT-NAME-LON"},
      {{'G', "FAT32", "", 1500000, nullptr, nullptr, nullptr}, "(G:) [FAT32:] 2MB - "},
  };
  for (const Case& c : cases) {
    char out[kUsbEntrySize];
    BuildUsbEntryText(c.pieces, out);
    EXPECT_STREQ(out, c.expected);
  }
}

// Only the exact, case-sensitive prefix followed by decimal digits and nothing else is accepted.
TEST(UsbDrive, PhysicalDriveNumbers) {
  unsigned long n = 99;
  EXPECT_TRUE(PhysicalDriveNumber("PhysicalDrive0", &n));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(PhysicalDriveNumber("PhysicalDrive12", &n));
  EXPECT_EQ(n, 12u);
  EXPECT_FALSE(PhysicalDriveNumber("PhysicalDriveX", &n));
  EXPECT_FALSE(PhysicalDriveNumber("PhysicalDrive", &n));
  EXPECT_FALSE(PhysicalDriveNumber("PhysicalDrive3a", &n));
  EXPECT_FALSE(PhysicalDriveNumber("physicaldrive3", &n));
  EXPECT_FALSE(PhysicalDriveNumber("C:", &n));
}

}  // namespace
