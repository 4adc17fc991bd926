// The fake devices' disks and diskettes, as the copy engine and the media
// dialogs meet them: names, numbers, descriptors, capacities and faults.
#include <windows.h>
#include <ntddscsi.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fakedev/FakeDevices.h"

namespace {

// GetTempPathA returns the folder with a trailing backslash, so the name is appended with no
// separator of its own.
std::string TempPath(const char* name) {
  char dir[MAX_PATH];
  ::GetTempPathA(MAX_PATH, dir);
  return std::string(dir) + name;
}

// A file that cannot be opened leaves the stream failed, and the range then ends at once, so the
// result is an empty vector rather than an error.
std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

// Each test gets a new FakeDevices and deleted image files, so every image starts out absent and
// no state is carried between tests.
class FakeDisks : public ::testing::Test {
 protected:
  void SetUp() override {
    usb_ = TempPath("zeb-fake-usb.img");
    floppy_ = TempPath("zeb-fake-floppy.img");
    ::DeleteFileA(usb_.c_str());
    ::DeleteFileA(floppy_.c_str());
    // F: holds 262144 bytes, which is 512 sectors of 512 bytes, and its write number 3 (counting
    // from 0) fails with error 29. G: names the same image file but has no medium, so that file is
    // never reached through G:.
    const std::string scenario = "A: diskette image=" + floppy_ +
                                 "\n"
                                 "F: removable image=" +
                                 usb_ +
                                 " capacity=262144 number=2 vendor=USBKEY product=\"Stick 2\" "
                                 "label=STICK fs=FAT fail-write-at=3 fail-error=29\n"
                                 "G: removable image=" +
                                 usb_ + " capacity=1048576 no-medium\n";
    std::string error;
    // The base folder is empty because TempPath already gives absolute image paths.
    ASSERT_TRUE(fake_.LoadText(scenario, "", &error)) << error;
  }

  FakeDevices fake_;
  std::string usb_, floppy_;
};

TEST_F(FakeDisks, NamesNumbersAndTypes) {
  // Bits count from A: as bit 0, so A:=0, C:=2, F:=5, G:=6. C: is listed and typed fixed although
  // the scenario never names it, and G: is listed even with no medium.
  EXPECT_EQ(fake_.LogicalDrives(), (1u << 0) | (1u << 2) | (1u << 5) | (1u << 6));
  EXPECT_EQ(fake_.DriveType("A:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
  EXPECT_EQ(fake_.DriveType("F:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
  EXPECT_EQ(fake_.DriveType("C:\\"), static_cast<UINT>(DRIVE_FIXED));
  // A letter absent from the scenario has no root at all.
  EXPECT_EQ(fake_.DriveType("Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  char target[128];
  ASSERT_GT(fake_.QueryDosDevice("F:", target, sizeof target), 0u);
  // The device number 2 from the scenario shows up in the target as Harddisk2.
  EXPECT_STREQ(target, "\\Device\\Harddisk2\\DP(1)0-0+1");

  // Access 0 opens the device for queries only, and the rules on sharing and rights apply only to
  // opens that move data.
  HANDLE f = fake_.Open("\\\\.\\F:", 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  STORAGE_DEVICE_NUMBER number{};
  DWORD got = 0;
  ASSERT_TRUE(
      fake_.Control(f, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &got));
  EXPECT_EQ(number.DeviceType, static_cast<DWORD>(FILE_DEVICE_DISK));
  EXPECT_EQ(number.DeviceNumber, 2u);

  // The 168 bytes hold the descriptor followed by the vendor and product strings, which
  // VendorIdOffset and ProductIdOffset point into.
  uint8_t buffer[168] = {};
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  ASSERT_TRUE(fake_.Control(f, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer,
                            sizeof buffer, &got));
  const auto* d = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer);
  EXPECT_TRUE(d->RemovableMedia);
  EXPECT_EQ(d->BusType, BusTypeUsb);
  // The vendor is padded with spaces to 8 characters and the product to 16, the widths of the SCSI
  // inquiry fields.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer) + d->VendorIdOffset), "USBKEY  ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer) + d->ProductIdOffset),
            "Stick 2         ");
  fake_.Close(f);

  char label[32], fs[16];
  // Serial, component length and flags may be null when the caller does not want them.
  ASSERT_TRUE(fake_.VolumeInformation("F:\\", label, sizeof label, nullptr, nullptr, nullptr, fs,
                                      sizeof fs));
  EXPECT_STREQ(label, "STICK");
  EXPECT_STREQ(fs, "FAT");
  // The no-medium drive reports failure through the thread's last error, so the fake sets it as
  // the system would.
  EXPECT_FALSE(fake_.VolumeInformation("G:\\", label, sizeof label, nullptr, nullptr, nullptr, fs,
                                       sizeof fs));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
}

TEST_F(FakeDisks, WritesLandInTheImageUntilTheFault) {
  // The disk handle shares only reading, yet the F: volume still opens for writing below, because
  // the disk and its volumes are kept as separate objects.
  HANDLE f = fake_.Open("\\\\.\\PhysicalDrive2", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  std::vector<char> block(32768);
  DWORD written = 0;
  // F: is mounted: its sectors are the system's until it is locked.
  EXPECT_FALSE(fake_.Write(f, block.data(), 32768, &written));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The lock needs a volume handle: a lock cannot be taken through the disk handle.
  HANDLE volume = fake_.Open("\\\\.\\F:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  DWORD none = 0;
  ASSERT_TRUE(fake_.Control(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &none));
  // These three writes succeed although the denied write came first, so that denied write does not
  // move the fault's counter; the write that fails is the fourth one to be let through.
  for (int i = 0; i < 3; ++i) {
    std::fill(block.begin(), block.end(), static_cast<char>('a' + i));
    ASSERT_TRUE(fake_.Write(f, block.data(), 32768, &written)) << i;
    EXPECT_EQ(written, 32768u);
  }
  EXPECT_FALSE(fake_.Write(f, block.data(), 32768, &written)) << "the fourth write fails";
  EXPECT_EQ(::GetLastError(), 29u);
  // On failure the written count is set back to 0, so callers cannot take part of the block as
  // done.
  EXPECT_EQ(written, 0u);
  // Sizes must be whole 512-byte sectors; the fault is not hit again, since fail-write-at names a
  // single write.
  EXPECT_FALSE(fake_.Write(f, block.data(), 1000, &written)) << "not whole sectors";
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  LONGLONG at = 0;
  // This points at the last sector, so a 1024-byte write would cross the end. The whole write is
  // refused, not cut short.
  ASSERT_TRUE(fake_.Seek(f, 262144 - 512, FILE_BEGIN, &at));
  EXPECT_FALSE(fake_.Write(f, block.data(), 1024, &written)) << "past the capacity";
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SECTOR_NOT_FOUND));
  // Write was called seven times on F:, but the count is six.
  EXPECT_EQ(fake_.WriteCalls('F'), 6u);

  // Capacity as a USB disk reports it through the pass-through interface.
  struct {
    SCSI_PASS_THROUGH_DIRECT spt;
    ULONG alignment;
    UCHAR sense[32];
  } record{};
  uint8_t capacity[8];
  record.spt.Length = sizeof record.spt;
  record.spt.CdbLength = 10;
  record.spt.DataIn = SCSI_IOCTL_DATA_IN;
  record.spt.DataTransferLength = 8;
  record.spt.DataBuffer = capacity;
  record.spt.SenseInfoLength = 32;
  record.spt.SenseInfoOffset = offsetof(decltype(record), sense);
  // READ CAPACITY(10) returns two big-endian 4-byte fields: the last block address and the block
  // length.
  record.spt.Cdb[0] = 0x25;
  DWORD got = 0;
  ASSERT_TRUE(fake_.Control(f, IOCTL_SCSI_PASS_THROUGH_DIRECT, &record, sizeof record, &record,
                            sizeof record, &got));
  EXPECT_EQ(record.spt.ScsiStatus, 0);
  // 512 blocks have last address 511 = 0x01FF, which sits in bytes 2 and 3.
  EXPECT_EQ(capacity[2] << 8 | capacity[3], 511);  // last block of 512 blocks
  // A block length of 512 = 0x00000200 puts 2 in byte 6.
  EXPECT_EQ(capacity[6], 2);                       // 512-byte blocks
  fake_.Close(f);
  fake_.Close(volume);
  EXPECT_EQ(fake_.OpenHandles(), 0);
  EXPECT_FALSE(fake_.Locked('F')) << "closing the handle gave up the lock";

  const std::vector<char> image = ReadAll(usb_);
  // Only the three writes that succeeded reached the file, so it grows to 98304 bytes rather than
  // to the capacity. Offset 65536 starts the third block, filled with 'a'+2.
  ASSERT_EQ(image.size(), 3u * 32768);
  EXPECT_EQ(image[0], 'a');
  EXPECT_EQ(image[65536], 'c');
}

TEST_F(FakeDisks, NoMediumAndDiskette) {
  HANDLE g = fake_.Open("\\\\.\\G:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
  ASSERT_NE(g, INVALID_HANDLE_VALUE) << "an empty card reader still opens";
  char block[512] = {};
  DWORD written = 0;
  // No medium is reported before any lock rule: G: was never locked, yet the error is
  // ERROR_NOT_READY rather than ERROR_ACCESS_DENIED.
  EXPECT_FALSE(fake_.Write(g, block, sizeof block, &written));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  fake_.Close(g);

  HANDLE a = fake_.Open("\\\\.\\A:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  // Room for one geometry is enough here because A: has only the default 1.44m type.
  DISK_GEOMETRY geometry{};
  DWORD got = 0;
  ASSERT_TRUE(
      fake_.Control(a, IOCTL_DISK_GET_MEDIA_TYPES, nullptr, 0, &geometry, sizeof geometry, &got));
  EXPECT_EQ(geometry.MediaType, F3_1Pt44_512);
  // The lock is granted because this is the drive's only handle that moves data.
  EXPECT_TRUE(fake_.Control(a, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &got));
  EXPECT_TRUE(fake_.Locked('A'));
  EXPECT_TRUE(fake_.Control(a, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &got));
  EXPECT_FALSE(fake_.Locked('A'));
  fake_.Close(a);

  // An unknown letter fails as a missing file, not as a missing device.
  EXPECT_EQ(fake_.Open("\\\\.\\Q:", GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A drive's media types in its own order, cut to the caller's room; a set of diskettes that
// change after each written one.
TEST(FakeDiskettes, MediaTypesAndASetOfDiskettes) {
  const std::string first = TempPath("zeb-fake-set1.img"), second = TempPath("zeb-fake-set2.img");
  ::DeleteFileA(first.c_str());
  ::DeleteFileA(second.c_str());
  FakeDevices fake;
  std::string error;
  ASSERT_TRUE(fake.LoadText("B: diskette image=" + first + " then=" + second +
                                " media-types=720k,1.44m\n",
                            "", &error))
      << error;
  // A handle that only reads never ejects the diskette when it is closed.
  HANDLE b = fake.Open("\\\\.\\B:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  DISK_GEOMETRY types[30] = {};
  DWORD got = 0;
  ASSERT_TRUE(fake.Control(b, IOCTL_DISK_GET_MEDIA_TYPES, nullptr, 0, types, sizeof types, &got));
  // The types come back in the order media-types= gave them, not sorted by size.
  ASSERT_EQ(got, 2 * sizeof(DISK_GEOMETRY));
  EXPECT_EQ(types[0].MediaType, F3_720_512);
  EXPECT_EQ(types[0].SectorsPerTrack, 9u);
  EXPECT_EQ(types[1].MediaType, F3_1Pt44_512);
  EXPECT_EQ(types[1].SectorsPerTrack, 18u);
  EXPECT_EQ(types[1].BytesPerSector, 512u);
  // With room for one entry the call fails with ERROR_MORE_DATA, but it still fills that entry and
  // reports its size.
  EXPECT_FALSE(fake.Control(b, IOCTL_DISK_GET_MEDIA_TYPES, nullptr, 0, types, sizeof types[0], &got));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(got, sizeof(DISK_GEOMETRY));
  fake.Close(b);  // nothing written: the same diskette stays in

  char block[512];
  DWORD written = 0;
  // Closing the first written handle swaps in the second diskette. After the second write, the
  // second image is the last of the set and stays in, so the third write covers its sector 0
  // again.
  for (char mark : {'1', '2', '3'}) {
    std::memset(block, mark, sizeof block);
    HANDLE w = fake.Open("\\\\.\\B:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    // Without the lock the write through this mounted volume would be denied.
    EXPECT_TRUE(fake.Control(w, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &got));
    EXPECT_TRUE(fake.Write(w, block, sizeof block, &written));
    fake.Close(w);
  }
  EXPECT_EQ(ReadAll(first), std::vector<char>(512, '1'));
  EXPECT_EQ(ReadAll(second), std::vector<char>(512, '3'));  // the last one stays in
}

// The rules under which the system refuses: share modes, locks, mounted volumes, volumes at
// their offsets, a stick with several volumes, a drive pulled out, a drive slow to become ready
// and a user without administrator rights.
class FakeSystemRules : public ::testing::Test {
 protected:
  // F: spans 65536 to 196608 (128 KB) and G: spans 196608 to 262144 (64 KB) of the same image.
  void SetUp() override {
    disk_ = TempPath("zeb-fake-rules.img");
    ::DeleteFileA(disk_.c_str());
    // Two volumes: F: at 64 KB (up to 192 KB), G: from 192 KB to the end at 256 KB.
    Load("F: removable image=" + disk_ + " capacity=262144 number=2 volume-offset=65536 "
         "more-volumes=G:196608 fs=FAT label=TWO\n");
  }
  // LoadText adds to what is already loaded, so tests can add drives or switch the user later on.
  void Load(const std::string& scenario) {
    std::string error;
    ASSERT_TRUE(fake_.LoadText(scenario, "", &error)) << error;
  }
  HANDLE Open(const char* name, DWORD access, DWORD share) { return fake_.Open(name, access, share); }
  bool Control(HANDLE h, DWORD code) {
    DWORD got = 0;
    return fake_.Control(h, code, nullptr, 0, nullptr, 0, &got) != FALSE;
  }
  bool WriteSector(HANDLE h, char mark) {
    std::vector<char> sector(512, mark);
    DWORD written = 0;
    return fake_.Write(h, sector.data(), 512, &written) != FALSE;
  }

  FakeDevices fake_;
  std::string disk_;
  static constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;
  static constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
};

// Sharing is checked in both directions: the new open's access must be allowed by the share modes
// of the handles already open, and their access must be allowed by the new open's share.
TEST_F(FakeSystemRules, ShareModesBothWays) {
  const struct {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool opens;
  } cases[] = {
      {kRW, FILE_SHARE_READ, GENERIC_READ, kShareAll, true},       // a reader next to the writer
      {kRW, FILE_SHARE_READ, kRW, kShareAll, false},               // no second writer
      {GENERIC_READ, kShareAll, kRW, FILE_SHARE_READ, true},
      {kRW, kShareAll, GENERIC_READ, FILE_SHARE_READ, false},      // would deny the writer
      {kRW, FILE_SHARE_READ, 0, 0, true},                          // queries need no sharing
  };
  // Each round closes its handles, so the cases do not affect one another; the count checked at
  // the end proves this.
  for (const auto& c : cases) {
    HANDLE first = Open("\\\\.\\PhysicalDrive2", c.firstAccess, c.firstShare);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open("\\\\.\\PhysicalDrive2", c.secondAccess, c.secondShare);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    } else {
      fake_.Close(second);
    }
    // The disk and its volumes are different objects.
    HANDLE volume = Open("\\\\.\\F:", kRW, kShareAll);
    EXPECT_NE(volume, INVALID_HANDLE_VALUE);
    fake_.Close(volume);
    fake_.Close(first);
  }
  EXPECT_EQ(fake_.OpenHandles(), 0);
}

TEST_F(FakeSystemRules, LocksDismountsAndWhereWritesLand) {
  HANDLE disk = Open("\\\\.\\PhysicalDrive2", kRW, FILE_SHARE_READ);
  HANDLE f = Open("\\\\.\\F:", kRW, kShareAll);
  HANDLE f2 = Open("\\\\.\\F:", GENERIC_READ, kShareAll);
  HANDLE g = Open("\\\\.\\G:", kRW, kShareAll);
  ASSERT_NE(g, INVALID_HANDLE_VALUE);
  // Sector 0 lies before every volume; F: begins at 64 KB and is mounted.
  EXPECT_TRUE(WriteSector(disk, 'm'));
  ASSERT_TRUE(fake_.Seek(disk, 65536, FILE_BEGIN, nullptr));
  // Offset 65536 is F:'s first sector, and F: is still mounted and unlocked.
  EXPECT_FALSE(WriteSector(disk, 'x'));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(WriteSector(f, 'x')) << "a mounted, unlocked volume";
  // f2 only reads, but reading also moves data, so f is not the volume's one such handle.
  EXPECT_FALSE(Control(f, FSCTL_LOCK_VOLUME)) << "another handle of F: is open";
  fake_.Close(f2);
  EXPECT_TRUE(Control(f, FSCTL_LOCK_VOLUME));
  EXPECT_EQ(Open("\\\\.\\F:", GENERIC_READ, kShareAll), INVALID_HANDLE_VALUE) << "locked";
  // Through the volume handle, position 0 is disk offset 65536.
  EXPECT_TRUE(WriteSector(f, 'f'));  // lands at 64 KB
  // With F: locked, the disk handle may now write into F:'s sectors.
  ASSERT_TRUE(fake_.Seek(disk, 65536 + 512, FILE_BEGIN, nullptr));
  EXPECT_TRUE(WriteSector(disk, 'd'));
  // Reaching into G: from the disk needs G: locked or dismounted too.
  ASSERT_TRUE(fake_.Seek(disk, 196608 - 512, FILE_BEGIN, nullptr));
  std::vector<char> two(1024, 'y');
  DWORD written = 0;
  // These 1024 bytes cover F:'s last sector and G:'s first one. F: is locked but G: is still
  // mounted, so the whole write is refused.
  EXPECT_FALSE(fake_.Write(disk, two.data(), 1024, &written));
  EXPECT_TRUE(Control(g, FSCTL_DISMOUNT_VOLUME));
  EXPECT_TRUE(fake_.Dismounted('G'));
  EXPECT_TRUE(fake_.Write(disk, two.data(), 1024, &written));
  // Through a volume, offset 0 is the volume's first sector, and its end is the volume's end.
  LONGLONG end = 0;
  ASSERT_TRUE(fake_.Seek(g, 0, FILE_END, &end));
  // G:'s end is its own size, 262144 - 196608 = 65536, not the disk's end.
  EXPECT_EQ(end, 65536);
  char back[512];
  DWORD got = 0;
  ASSERT_TRUE(fake_.Seek(g, 0, FILE_BEGIN, nullptr));
  ASSERT_TRUE(fake_.Read(g, back, 512, &got));
  // The second half of the disk write above is G:'s first sector.
  EXPECT_EQ(back[0], 'y');
  // Only the first write of each handle is logged, and the denied write on F: before the lock left
  // no entry.
  EXPECT_EQ(fake_.Log(), (std::vector<std::string>{"write PhysicalDrive2", "lock F:", "write F:",
                                                   "dismount G:"}));
  fake_.Close(f);
  EXPECT_FALSE(fake_.Locked('F')) << "the lock ends with its handle";
  fake_.Close(g);
  EXPECT_FALSE(fake_.Dismounted('G')) << "mounted again once its last handle closed";
  fake_.Close(disk);
  const std::vector<char> image = ReadAll(disk_);
  ASSERT_GE(image.size(), 196608u + 512);
  EXPECT_EQ(image[0], 'm');
  EXPECT_EQ(image[65536], 'f');
  EXPECT_EQ(image[65536 + 512], 'd');
  EXPECT_EQ(image[196608], 'y');
}

TEST_F(FakeSystemRules, UnpluggedSlowAndNotAdministrator) {
  // H: reuses the rules image under device number 7, and it stays "becoming ready" far longer than
  // this test runs.
  Load("H: removable image=" + disk_ + " capacity=262144 number=7 ready-after-ms=60000\n"
       "user: standard\n");
  EXPECT_FALSE(fake_.UserIsAdministrator());
  // A standard user is refused any open for reading, even with full sharing.
  EXPECT_EQ(Open("\\\\.\\PhysicalDrive7", GENERIC_READ, kShareAll), INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE query = Open("\\\\.\\PhysicalDrive7", 0, kShareAll);
  ASSERT_NE(query, INVALID_HANDLE_VALUE) << "queries need no rights";
  fake_.Close(query);
  // A line with only the user changes the user back and keeps the drives already loaded.
  Load("user: administrator\n");

  // Not ready yet: TEST UNIT READY answers 02/04/01.
  HANDLE h = Open("\\\\.\\PhysicalDrive7", kRW, kShareAll);
  struct {
    SCSI_PASS_THROUGH_DIRECT spt;
    ULONG alignment;
    UCHAR sense[32];
  } record{};
  record.spt.Length = sizeof record.spt;
  // An all-zero six-byte CDB is TEST UNIT READY, and it transfers no data.
  record.spt.CdbLength = 6;
  record.spt.SenseInfoLength = 32;
  record.spt.SenseInfoOffset = offsetof(decltype(record), sense);
  DWORD got = 0;
  ASSERT_TRUE(fake_.Control(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &record, sizeof record, &record,
                            sizeof record, &got));
  // Status 2 is CHECK CONDITION. In fixed-format sense data, bytes 12 and 13 are the ASC and ASCQ.
  EXPECT_EQ(record.spt.ScsiStatus, 2);
  EXPECT_EQ(record.sense[12], 0x04);
  EXPECT_EQ(record.sense[13], 0x01);

  // Pulled out: gone from the names, its handles fail.
  fake_.Unplug('H');
  // The handle opened before the drive was unplugged stays valid enough to close, but every write
  // through it fails.
  EXPECT_FALSE(WriteSector(h, 'z'));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(Open("\\\\.\\PhysicalDrive7", GENERIC_READ, kShareAll), INVALID_HANDLE_VALUE);
  char names[512];
  // With a null name the whole list of names comes back separated by NULs. Building the string
  // with the returned length keeps those NULs, so find searches every name.
  const DWORD n = fake_.QueryDosDevice(nullptr, names, sizeof names);
  EXPECT_EQ(std::string(names, n).find("PhysicalDrive7"), std::string::npos);
  EXPECT_EQ(fake_.LogicalDrives() & (1u << ('H' - 'A')), 0u);
  fake_.Close(h);
}

TEST(FakeScenario, BadLinesAreNamed) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"F removable image=x.img", "line 1: expected '<letter>: <kind> ...'"},
      {"# comment\nF: tape image=x.img", "line 2: unknown kind 'tape'"},
      {"E: cdwriter medium=bluray", "line 1: unknown medium 'bluray'"},
      {"F: removable capacity=12", "line 1: a disk needs image=<file>"},
      {"F: removable image=x.img capacity=lots",
       "line 1: unknown or malformed setting 'capacity=lots'"},
      {"E: cdwriter\nE: cdrom", "line 2: drive letter used twice"},
      {"A: diskette image=a.img media-types=720k,3m", "line 1: unknown media type '3m'"},
      {"F: removable image=x.img media-types=1.44m",
       "line 1: media-types= and then= are for diskette drives"},
      {"F: removable image=x.img capacity=65536 more-volumes=F:512",
       "line 1: drive letter used twice"},
      {"F: removable image=x.img capacity=65536 more-volumes=G:70000",
       "line 1: volumes overlap or lie past the end"},
      {"user: root", "line 1: expected 'user: administrator' or 'user: standard'"},
  };
  // Each case uses a new FakeDevices. Line numbers start at 1 and count comment lines, and a clash
  // is reported at the line that repeats the letter, whether on a later line or within
  // more-volumes=. A volume at 70000 lies past a 65536-byte disk.
  for (const auto& c : cases) {
    FakeDevices fake;
    std::string error;
    EXPECT_FALSE(fake.LoadText(c.text, "", &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
