// The CD layers on Windows: commands travel in the system's pass-through
// record through the device-access interface to fake drives backed by the
// writer model. Message boxes are recorded instead of shown.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cd/BurnSequence.h"
#include "cd/CdHost.h"
#include "cd/io.h"
#include "common/DeviceIo.h"
#include "tests/fakedev/FakeDevices.h"

// The Windows host that CatchingHost forwards the real work to.
CdHost& DefaultCdHost();

namespace {

// The Windows host with its boxes and posts caught.
class CatchingHost : public CdHost {
 public:
  // base_ is declared before previous_, so it binds to the default host before this object
  // installs itself. The destructor restores whichever host was current before, so hosts must be
  // destroyed in reverse order of creation.
  CatchingHost() : base_(DefaultCdHost()), previous_(SetCdHost(this)) {}
  ~CatchingHost() override { SetCdHost(previous_); }

  std::vector<std::string> boxes;
  std::vector<int> percents;
  int done = 0;

  unsigned PassThrough(DevHandle d, ScsiRequest& r) override { return base_.PassThrough(d, r); }
  // Verbose is off, so only messages the code shows in every mode get recorded.
  bool Verbose() const override { return false; }
  int Box(void*, const char* text, const char* caption, unsigned) override {
    // Boxes are kept as caption, colon, text and are always answered OK, so no test waits on a
    // dialog.
    boxes.push_back(std::string(caption) + ": " + text);
    return kAnswerOk;
  }
  void ShowSystemError(void*, unsigned code, const char* what, const char*) override {
    boxes.push_back(std::string(what) + " " + std::to_string(code));
  }
  void ReportLastError(void*, const char* what, const char*) override {
    // The error code is read when the report is made, so it reflects the last failing system call
    // before it.
    boxes.push_back(std::string(what) + " " + std::to_string(::GetLastError()));
  }
  void Sleep(unsigned ms) override { base_.Sleep(ms); }
  uint32_t LogicalDrives() override { return base_.LogicalDrives(); }
  unsigned DriveType(char l) override { return base_.DriveType(l); }
  DevHandle OpenDrive(char l, bool s) override { return base_.OpenDrive(l, s); }
  bool QueryStorageDescriptor(DevHandle d, uint8_t* b, uint32_t n) override {
    return base_.QueryStorageDescriptor(d, b, n);
  }
  void CloseDrive(DevHandle d) override { base_.CloseDrive(d); }
  void* OpenImage(const char* p) override { return base_.OpenImage(p); }
  uint64_t ImageSize(void* i) override { return base_.ImageSize(i); }
  bool ReadImage(void* i, void* b, uint32_t n, uint32_t* r) override {
    return base_.ReadImage(i, b, n, r);
  }
  void CloseImage(void* i) override { base_.CloseImage(i); }
  void PostBurnStatus(void*, int percent, const char*) override {
    // Posts of zero percent are dropped, so percents holds only progress past the start.
    if (percent > 0) percents.push_back(percent);
  }
  void PostBurnDone(void*) override { ++done; }
  void HideWindow(void*) override {}

 private:
  CdHost& base_;
  CdHost* previous_;
};

std::string TempPath(const char* name) {
  char dir[MAX_PATH];
  ::GetTempPathA(MAX_PATH, dir);
  // GetTempPathA returns the directory with its trailing separator, so the name is appended
  // directly.
  return std::string(dir) + name;
}

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

class CdOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The disc file is deleted first, so the comparison at the end of a burn sees only that burn's
    // output.
    disc_ = TempPath("zeb-cd-disc.img");
    ::DeleteFileA(disc_.c_str());
    // Three drives: a plain reader on D, a writer on E whose disc is stored in the temp file, and
    // a writer on G with no medium.
    const std::string scenario =
        "D: cdrom vendor=READER product=\"Plain Drive\" medium=pressed-cd\n"
        "E: cdwriter vendor=ACME product=\"DiscWriter 52X\" medium=blank-cdr disc=" +
        disc_ +
        "\n"
        "G: cdwriter vendor=ACME product=\"Slow Writer\" medium=none\n";
    std::string error;
    ASSERT_TRUE(fake_.LoadText(scenario, "", &error)) << error;
    // The fake devices replace the device-access interface for each test, and TearDown puts the
    // previous one back.
    previous_ = SetDevices(&fake_);
  }
  void TearDown() override { SetDevices(previous_); }

  FakeDevices fake_;
  DeviceIo* previous_ = nullptr;
  std::string disc_;
};

TEST_F(CdOnWindows, WritersAreListedWithVendorAndProduct) {
  CatchingHost host;
  std::vector<std::string> entries;
  auto collect = [](void* c, const char* e) {
    static_cast<std::vector<std::string>*>(c)->push_back(e);
  };
  // Only the two writers are listed, in drive order; the reader on D is left out.
  EXPECT_EQ(EnumerateCdWriters(collect, &entries), 2);
  EXPECT_EQ(entries,
            (std::vector<std::string>{"(E:) ACME DiscWriter 52X", "(G:) ACME Slow Writer"}));
  // Enumeration must close every handle it opened.
  EXPECT_EQ(fake_.OpenHandles(), 0);
}

TEST_F(CdOnWindows, RecordCarriesStatusSenseAndData) {
  CatchingHost host;
  DevHandle empty = host.OpenDrive('G', true);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(WaitUnitReady(empty), 0x3A01);
  ScsiRequest r;
  CdbTestUnitReady(r);
  // For a CHECK CONDITION the record carries the sense back, so the request shows sense key 2
  // after the call.
  EXPECT_EQ(SendScsiCommand(r, empty), -1);
  EXPECT_EQ(r.SenseKey(), 2);
  host.CloseDrive(empty);

  DevHandle writer = host.OpenDrive('E', true);
  EXPECT_EQ(WaitUnitReady(writer), 0);
  EXPECT_EQ(GetCurrentProfile(writer), kProfileCdr);
  EXPECT_TRUE(IsDiscEmpty(writer));
  host.CloseDrive(writer);
  // Verbose is off, so the no-medium result does not produce a box either.
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(CdOnWindows, BurnLandsOnTheDisc) {
  CatchingHost host;
  const std::string image = TempPath("zeb-cd-image.iso");
  std::vector<char> data(37 * 2048);
  // Each of the 37 sectors gets a different pattern, so a misplaced or repeated sector would
  // change the disc contents.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 2048);
  std::ofstream(image, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));

  BurnThreadParams params{nullptr, nullptr, 'E', image.c_str()};
  // BurnThread returns 1 here and leaves the handle it opened in params.device for the caller to
  // close.
  EXPECT_EQ(BurnThread(&params), 1u);
  ASSERT_NE(params.device, nullptr);
  Devices().Close(static_cast<HANDLE>(params.device));
  EXPECT_EQ(host.done, 1);
  EXPECT_EQ(
      host.boxes,
      (std::vector<std::string>{"Success!: The BIOS Update were successfully copied to the CD."}));
  ASSERT_GE(host.percents.size(), 5u);
  EXPECT_EQ(host.percents.back(), 100);
  // The fake writer's disc file must match the image byte for byte.
  EXPECT_EQ(ReadAll(disc_), data);
  ::DeleteFileA(image.c_str());
}

TEST_F(CdOnWindows, BadRecordIsRefusedByTheDriver) {
  HANDLE writer = Devices().Open("\\\\.\\E:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  unsigned char record[80] = {};
  // The record's first field is its Length, and the fake driver rejects the whole record with
  // ERROR_INVALID_PARAMETER when that field is wrong.
  record[0] = 40;  // wrong Length
  DWORD returned = 0;
  EXPECT_FALSE(
      Devices().Control(writer, 0x4D014, record, sizeof record, record, sizeof record, &returned));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  Devices().Close(writer);
}

}  // namespace
