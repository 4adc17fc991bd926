// The copy worker, the progress window and the device routines on Windows, against fake
// removable disks and diskettes backed by image files (tests/fakedev).
#include <windows.h>
#include <commctrl.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/DeviceIo.h"
#include "common/Report.h"
#include "media/DiskIo.h"
#include "media/ProgressDlg.h"
#include "media/RawCopy.h"
#include "res/resource.h"
#include "tests/fakedev/FakeDevices.h"

namespace {

// Every backing image is filled with this byte before a test, so a later read shows exactly which
// bytes a copy reached and which it left alone.
constexpr unsigned char kUntouched = 0xEE;

// GetTempPathA returns the folder with a trailing backslash, so the name is appended directly.
std::string TempPath(const char* name) {
  char dir[MAX_PATH];
  ::GetTempPathA(MAX_PATH, dir);
  return std::string(dir) + name;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
}

// Truncates first, so a shorter image never leaves bytes from an earlier, longer one behind it.
void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Mixing in i >> 9 changes the bytes from one 512-byte sector to the next, so a sector written at
// the wrong offset no longer compares equal: byte 0 is 0, but byte 512 is 512 ^ 1, stored as 1.
std::vector<unsigned char> Pattern(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i ^ (i >> 9));
  return bytes;
}

// Reads up to 63 characters of the control's text; a missing control leaves the string empty.
std::string Text(HWND window, int id) {
  char text[64] = "";
  ::GetDlgItemTextA(window, id, text, sizeof text);
  return text;
}

// The dialog that owns a copy, as the media dialogs do it: a progress window from the first
// CopyProgress on, its percentage kept up to date, and the window gone at CopyDone.
class CopyOwner {
 public:
  // The message-only window (HWND_MESSAGE) is never shown and only receives the worker's messages.
  // Passing this as the creation parameter lets Proc find the owner.
  CopyOwner() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZebCopyOwner";
    ::RegisterClassA(&wc);
    window_ = ::CreateWindowA("ZebCopyOwner", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, this);
  }
  ~CopyOwner() { ::DestroyWindow(window_); }

  // Copies image to the open device and waits for CopyDone.
  void Copy(HANDLE device, const std::string& image, ULONGLONG capacity) {
    // The parameters are deleted only once CopyDone has been seen, after the worker's last
    // message.
    CopyThreadParams* params = StartRawCopy(window_, device, image.c_str(), capacity);
    ASSERT_NE(params, nullptr);
    // A 60-second limit, in GetTickCount milliseconds, keeps a worker that never reports CopyDone
    // from hanging the run.
    const DWORD until = ::GetTickCount() + 60000;
    MSG msg;
    // Messages must be pumped on this thread, since they reach Proc only through DispatchMessageA.
    // Without pending input the loop sleeps up to 50 ms instead of spinning.
    while (!done && ::GetTickCount() < until) {
      if (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::DispatchMessageA(&msg);
      } else {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      }
    }
    ASSERT_TRUE(done) << "no CopyDone";
    delete params;
  }

  // Percentages in the order the CopyProgress messages arrived: the writes first, then the
  // read-back.
  std::vector<int> progress;
  bool done = false;
  // CopyDone's wParam: 0 on success, -1 for refusals such as an empty or oversized image,
  // otherwise a system error code.
  long code = 0;
  // CopyDone's lParam as text, or for a verify mismatch the sector number written in decimal.
  std::string text;
  bool windowShown = false;
  std::string lastPercentText;
  std::string lastCaption;
  int verifyFrom = -1;  // progress messages before CopyVerifying, -1 without it

 private:
  // WM_NCCREATE is the first message carrying the creation parameter, so storing the owner there
  // lets every later message find it. Anything that arrives before it goes to the default
  // procedure.
  static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_NCCREATE) {
      ::SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams));
    }
    auto* self = reinterpret_cast<CopyOwner*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcA(window, msg, w, l);
    // CopyVerifying marks where writing ends and reading back begins. verifyFrom records how many
    // progress messages came before it, and the caption changes while the same percentages run
    // again.
    if (msg == CopyVerifying) {
      EXPECT_LT(self->verifyFrom, 0) << "a second CopyVerifying";
      self->verifyFrom = static_cast<int>(self->progress.size());
      if (self->dialog_) self->dialog_->SetCaption(kVerifyingCaption);
      return 0;
    }
    if (msg == CopyProgress) {
      EXPECT_FALSE(self->done) << "progress after CopyDone";
      // The progress window is created lazily, so a copy refused before its first block never
      // shows one.
      if (!self->dialog_) {
        self->dialog_ = std::make_unique<CProgressDlg>();
        EXPECT_TRUE(self->dialog_->Create());
        ::ShowWindow(self->dialog_->m_hWnd, SW_SHOW);
        self->dialog_->SetTargetIcon(IDI_USB_TARGET);
        self->windowShown = ::IsWindowVisible(self->dialog_->m_hWnd) != FALSE;
      }
      self->progress.push_back(static_cast<int>(w));
      self->dialog_->SetPercent(static_cast<int>(w));
      return 0;
    }
    if (msg == CopyDone) {
      EXPECT_FALSE(self->done) << "a second CopyDone";
      self->done = true;
      self->code = static_cast<long>(w);
      // For a mismatch, lParam holds a sector number rather than a text pointer, so it is
      // converted instead of read as a string; a null pointer becomes empty text.
      self->text = w == static_cast<WPARAM>(kCopyCodeMismatch) ? std::to_string(l)
                   : l ? reinterpret_cast<const char*>(l) : "";
      // The caption and percentage are read before the window is destroyed, so the tests can check
      // what was on screen at the end.
      if (self->dialog_) {
        char caption[64] = "";
        ::GetWindowTextA(self->dialog_->m_hWnd, caption, sizeof caption);
        self->lastCaption = caption;
        self->lastPercentText = Text(self->dialog_->m_hWnd, IDC_PROGRESS_PERCENT);
        self->dialog_->DestroyWindow();
        self->dialog_.reset();
      }
      return 0;
    }
    return ::DefWindowProcA(window, msg, w, l);
  }

  HWND window_;
  std::unique_ptr<CProgressDlg> dialog_;
};

class RawCopyOnDevices : public ::testing::Test {
 protected:
  // The progress bar and animation control classes must be registered before any CProgressDlg is
  // created.
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS};
    ::InitCommonControlsEx(&controls);
  }

  void SetUp() override {
    usb_ = TempPath("zeb-copy-usb.img");
    small_ = TempPath("zeb-copy-small.img");
    floppy_ = TempPath("zeb-copy-floppy.img");
    empty_ = TempPath("zeb-copy-empty.img");
    // The backing images are 1 MiB behind F, 32 KiB behind H (exactly one copy block) and
    // 1,474,560 bytes behind diskette A; empty_ is shared by E, G and I.
    WriteAll(usb_, std::vector<unsigned char>(1048576, kUntouched));
    WriteAll(small_, std::vector<unsigned char>(32768, kUntouched));
    WriteAll(floppy_, std::vector<unsigned char>(1474560, kUntouched));
    const std::string scenario =
        "A: diskette image=" + floppy_ + "\n" +
        "E: fixed image=" + empty_ + " capacity=1048576 number=5\n" +
        "F: removable image=" + usb_ + " capacity=1048576 number=2 vendor=USBKEY product=\"Stick 2\"\n" +
        "G: removable image=" + empty_ + " capacity=1048576 number=3 no-medium\n" +
        "H: removable image=" + small_ + " capacity=32768 number=4 lock-fails\n" +
        "I: removable image=" + empty_ + " capacity=1048576 number=6 no-volume vanish-at-write=1\n";
    std::string error;
    ASSERT_TRUE(fake_.LoadText(scenario, "", &error)) << error;
    // SetDevices returns the device layer in use, and TearDown puts it back.
    previous_ = SetDevices(&fake_);
  }

  void TearDown() override {
    SetDevices(previous_);
    for (const std::string* path : {&usb_, &small_, &floppy_, &empty_, &image_})
      ::DeleteFileA(path->c_str());
  }

  // Opening through Devices() sends the call to the fake layer while it is installed.
  HANDLE OpenDrive(const char* name) {
    return Devices().Open(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  }

  // Copies bytes as an image file to the drive (opened as the owners do, its volumes locked and
  // dismounted) with capacity.
  void CopyTo(const char* drive, const std::vector<unsigned char>& bytes, ULONGLONG capacity) {
    image_ = TempPath("zeb-copy-source.img");
    WriteAll(image_, bytes);
    const HANDLE device = OpenDrive(drive);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    std::vector<HANDLE> volumes;
    STORAGE_DEVICE_NUMBER number{};
    DWORD got = 0;
    // The first 17 characters are the "\\.\PhysicalDrive" prefix. Only whole disks are asked for
    // their device number and have their volumes opened separately.
    if (std::strncmp(drive, "\\\\.\\PhysicalDrive", 17) == 0 &&
        Devices().Control(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                          sizeof number, &got)) {
      for (const std::string& v : FindVolumesOfDisk(number.DeviceNumber)) volumes.push_back(OpenDrive(v.c_str()));
    } else {
      volumes.push_back(nullptr);  // the volume is the device itself
    }
    // Each volume is locked and dismounted before the copy, as the owners do. The lock's result is
    // ignored, so H, whose lock fails, is still copied to.
    for (HANDLE& v : volumes) {
      const HANDLE h = v ? v : device;
      LockVolume(h, true);
      Devices().Control(h, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &got);
    }
    owner_.Copy(device, image_, capacity);
    // The volume handles are closed before the device handle they belong to.
    for (HANDLE v : volumes)
      if (v) Devices().Close(v);
    Devices().Close(device);
  }

  FakeDevices fake_;
  DeviceIo* previous_ = nullptr;
  std::string usb_, small_, floppy_, empty_, image_;
  CopyOwner owner_;
};

// Nothing to write is no success: the owner must not report an installed medium.
TEST_F(RawCopyOnDevices, AnEmptyImageFailsWithoutWriting) {
  // With no image bytes, the copy is refused with -1 and kCopyImageEmpty before the first progress
  // message, and F's image stays untouched.
  CopyTo("\\\\.\\PhysicalDrive2", {}, 1048576);
  EXPECT_EQ(owner_.code, -1);
  EXPECT_EQ(owner_.text, kCopyImageEmpty);
  EXPECT_TRUE(owner_.progress.empty());
  EXPECT_EQ(fake_.WriteCalls('F'), 0u);
  EXPECT_EQ(ReadAll(usb_), std::vector<unsigned char>(1048576, kUntouched));
}

// 32768 bytes are one block, so there is one write and one read. Each reports the share done
// before the block, 0 * 100 / 1 = 0, and a verifyFrom of 1 puts CopyVerifying between them.
TEST_F(RawCopyOnDevices, ExactlyOneBlock) {
  const std::vector<unsigned char> image = Pattern(32768);
  CopyTo("\\\\.\\PhysicalDrive4", image, 32768);
  EXPECT_EQ(owner_.code, 0);
  EXPECT_EQ(owner_.text, "");
  EXPECT_EQ(owner_.progress, (std::vector<int>{0, 0}));  // written, then read back
  EXPECT_EQ(owner_.verifyFrom, 1);
  EXPECT_EQ(ReadAll(small_), image);
}

// 1,474,560 / 32,768 = 45 blocks. Each pass reports i * 100 / 45 before block i, so the last value
// is 44 * 100 / 45 = 97 and 100 never appears.
TEST_F(RawCopyOnDevices, ADisketteInFortyFiveBlocksUnderTheProgressWindow) {
  const std::vector<unsigned char> image = Pattern(1474560);
  CopyTo("\\\\.\\A:", image, 1474560);
  EXPECT_EQ(owner_.code, 0);
  // 45 blocks written, then the same 45 read back and compared.
  ASSERT_EQ(owner_.progress.size(), 90u);
  EXPECT_EQ(owner_.verifyFrom, 45);
  for (std::size_t i = 0; i < 90; ++i)
    EXPECT_EQ(owner_.progress[i], static_cast<int>(i % 45 * 100 / 45));
  EXPECT_EQ(owner_.progress.back(), 97);
  EXPECT_TRUE(owner_.windowShown);
  EXPECT_EQ(owner_.lastPercentText, "97%");
  EXPECT_EQ(owner_.lastCaption, kVerifyingCaption);
  // Each of the 45 blocks is one write call to the diskette.
  EXPECT_EQ(fake_.WriteCalls('A'), 45u);
  EXPECT_EQ(ReadAll(floppy_), image);
}

// One byte over the 32768-byte capacity is enough to refuse the copy with -1 before any block.
TEST_F(RawCopyOnDevices, ALargerImageIsRefusedBeforeAnythingIsWritten) {
  CopyTo("\\\\.\\PhysicalDrive4", Pattern(32769), 32768);
  EXPECT_EQ(owner_.code, -1);
  EXPECT_EQ(owner_.text, "Copy failed. The image size is greater than the device capacity.");
  EXPECT_TRUE(owner_.progress.empty());
  EXPECT_EQ(fake_.WriteCalls('H'), 0u);
  EXPECT_EQ(ReadAll(small_), std::vector<unsigned char>(32768, kUntouched));
}

TEST_F(RawCopyOnDevices, WithoutACapacityTheDeviceHasTheLastWord) {
  // No check: the copy goes ahead and the drive refuses the block past its end.
  CopyTo("\\\\.\\PhysicalDrive4", Pattern(65536), 0);
  EXPECT_EQ(owner_.code, static_cast<long>(ERROR_SECTOR_NOT_FOUND));
  EXPECT_EQ(owner_.text, "Copy failed. A write to the device");
  EXPECT_EQ(owner_.progress, (std::vector<int>{0, 50}));
  EXPECT_EQ(ReadAll(small_), Pattern(32768));
}

TEST_F(RawCopyOnDevices, ADeviceWithoutMediumRefusesTheFirstWrite) {
  // G has no medium, so the failure comes from the first write, after progress 0, with the drive's
  // ERROR_NOT_READY.
  CopyTo("\\\\.\\PhysicalDrive3", Pattern(65536), 1048576);
  EXPECT_EQ(owner_.code, static_cast<long>(ERROR_NOT_READY));
  EXPECT_EQ(owner_.text, "Copy failed. A write to the device");
  EXPECT_EQ(owner_.progress, std::vector<int>{0});
}

// The stick pulled out after the first block: the write fails with the system's reason, and
// there is nothing to read back.
TEST_F(RawCopyOnDevices, ADriveThatVanishesMidWrite) {
  // 98304 bytes are three blocks. The first is written and the second fails after 1 * 100 / 3 =
  // 33, so no read-back starts; the drive cannot be opened again afterwards.
  CopyTo("\\\\.\\PhysicalDrive6", Pattern(98304), 1048576);
  EXPECT_EQ(owner_.code, static_cast<long>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(owner_.text, kCopyWriteFailed);
  EXPECT_EQ(owner_.progress, (std::vector<int>{0, 33}));
  EXPECT_EQ(owner_.verifyFrom, -1);
  EXPECT_EQ(Devices().Open("\\\\.\\PhysicalDrive6", GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
}

TEST_F(RawCopyOnDevices, AMissingImageFile) {
  const HANDLE device = OpenDrive("\\\\.\\PhysicalDrive2");
  // The drive is opened without locking; the copy fails while opening the image, and nothing is
  // written to the device.
  owner_.Copy(device, TempPath("zeb-copy-no-such.img"), 0);
  Devices().Close(device);
  EXPECT_EQ(owner_.code, static_cast<long>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(owner_.text, "Copy failed. Opening the image file for reading");
  EXPECT_EQ(fake_.WriteCalls('F'), 0u);
}

// Disk numbers map to drive letters: 2 is F and 4 is H, while 5 is a fixed disk and 77 is unknown.
// No handle opened during the search stays open.
TEST_F(RawCopyOnDevices, FindVolumeOfDiskTakesOnlyRemovableDisks) {
  char path[kVolumePathSize] = "";
  ASSERT_TRUE(FindVolumeOfDisk(2, path));
  EXPECT_STREQ(path, "\\\\.\\F:");
  ASSERT_TRUE(FindVolumeOfDisk(4, path));
  EXPECT_STREQ(path, "\\\\.\\H:");
  EXPECT_FALSE(FindVolumeOfDisk(5, path));  // the fixed disk
  EXPECT_FALSE(FindVolumeOfDisk(77, path));
  EXPECT_EQ(fake_.OpenHandles(), 0);
}

// LockVolume(h, false) unlocks, and unlocking a volume that is not locked returns false. H is set
// to fail locking, and G, with no medium, fails UpdateDiskProperties.
TEST_F(RawCopyOnDevices, LockingAndRefreshingGoOnAfterFailures) {
  const HANDLE usb = OpenDrive("\\\\.\\F:");
  EXPECT_TRUE(LockVolume(usb, true));
  EXPECT_TRUE(fake_.Locked('F'));
  EXPECT_TRUE(UpdateDiskProperties(usb));
  EXPECT_TRUE(LockVolume(usb, false));
  EXPECT_FALSE(fake_.Locked('F'));
  EXPECT_FALSE(LockVolume(usb, false));  // not locked any more; quiet without verbose
  Devices().Close(usb);

  const HANDLE busy = OpenDrive("\\\\.\\H:");
  EXPECT_FALSE(LockVolume(busy, true));
  Devices().Close(busy);
  const HANDLE none = OpenDrive("\\\\.\\G:");
  EXPECT_FALSE(UpdateDiskProperties(none));
  Devices().Close(none);
}

TEST_F(RawCopyOnDevices, StorageDescriptorWithVendorAndProduct) {
  // Opened with access 0, which is enough for a property query without read or write rights.
  const HANDLE usb = Devices().Open("\\\\.\\F:", 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
  alignas(8) unsigned char buffer[512] = {};
  auto* header = reinterpret_cast<STORAGE_DESCRIPTOR_HEADER*>(buffer);
  // Size tells QueryStorageDescriptor how large the buffer is. The vendor and product strings come
  // back padded with spaces to 8 and 16 characters.
  header->Size = sizeof buffer;
  ASSERT_TRUE(QueryStorageDescriptor(usb, header));
  const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer);
  EXPECT_TRUE(descriptor->RemovableMedia);
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer + descriptor->VendorIdOffset), "USBKEY  ");
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer + descriptor->ProductIdOffset),
               "Stick 2         ");
  // A buffer too small for even the header is refused.
  header->Size = 4;
  // 4 bytes are fewer than the 8 taken by STORAGE_DESCRIPTOR_HEADER's Version and Size fields.
  EXPECT_FALSE(QueryStorageDescriptor(usb, header));
  Devices().Close(usb);
}

// The owners' box for a failed copy, read from another thread and answered.
std::string CopyFailureBox(WPARAM code, const char* text) {
  std::string seen;
  std::thread reader([&seen] {
    for (int i = 0; i < 500 && seen.empty(); ++i) {
      if (HWND box = ::FindWindowA("#32770", "Error")) {
        char shown[600] = "";
        ::GetDlgItemTextA(box, 0xFFFF, shown, sizeof shown);
        seen = shown;
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
      }
      ::Sleep(10);
    }
  });
  ReportCopyFailure(nullptr, code, reinterpret_cast<LPARAM>(text));
  reader.join();
  return seen;
}

// A code of -1 shows the text as it stands. Any other code extends the text with "failed with
// error N: " and the system's description, so only that prefix is compared.
TEST(ReportCopyFailure, SizeFailuresAsTheyStandOthersWithTheSystemText) {
  EXPECT_EQ(CopyFailureBox(static_cast<WPARAM>(-1), kCopyTooLarge), kCopyTooLarge);
  const std::string write = CopyFailureBox(ERROR_ACCESS_DENIED, kCopyWriteFailed);
  EXPECT_EQ(write.rfind("Copy failed. A write to the device failed with error 5: ", 0), 0u) << write;
  // A failure without an error code still names the step and the code.
  const std::string read = CopyFailureBox(0, kCopyReadFailed);
  EXPECT_EQ(read.rfind("Copy failed. A read of the image file failed with error 0", 0), 0u) << read;
  // The comparison's difference names the first sector that differs.
  char shown[kSystemErrorTextSize];
  // For kCopyCodeMismatch, lParam is a sector number, which the text names.
  CopyFailureText(static_cast<WPARAM>(kCopyCodeMismatch), 4130, shown);
  EXPECT_STREQ(shown,
               "Verify failed. The data read back from the device differs from the image at sector 4130.");
}

class ProgressWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS};
    ::InitCommonControlsEx(&controls);
  }
  // Each test gets a fresh window, created and shown before the test body runs.
  void SetUp() override {
    ASSERT_TRUE(dialog_.Create());
    ::ShowWindow(dialog_.m_hWnd, SW_SHOW);
  }
  // STM_GETICON returns the icon the target control shows now.
  HICON TargetIcon() {
    return reinterpret_cast<HICON>(
        ::SendMessageA(dialog_.GetDlgItem(IDC_PROGRESS_TARGET), STM_GETICON, 0, 0));
  }
  CProgressDlg dialog_;
};

// Without WS_SYSMENU there is no close box. The bar ranges from 0 to 100: PBM_GETRANGE gives the
// low end for TRUE and the high end for FALSE.
TEST_F(ProgressWindow, StartsAtZeroWithCaptionAndNoCloseBox) {
  char caption[32] = "";
  ::GetWindowTextA(dialog_.m_hWnd, caption, sizeof caption);
  EXPECT_STREQ(caption, "Copy Progress");
  const LONG_PTR style = ::GetWindowLongPtrA(dialog_.m_hWnd, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_SYSMENU);
  EXPECT_EQ(Text(dialog_.m_hWnd, IDC_PROGRESS_PERCENT), "0%");
  const HWND bar = dialog_.GetDlgItem(IDC_PROGRESS_BAR);
  EXPECT_EQ(::SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(::SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(static_cast<COLORREF>(::SendMessageA(bar, PBM_GETBARCOLOR, 0, 0)), 0x910000u);
  EXPECT_NE(TargetIcon(), nullptr);

  // Esc, Cancel and a close request leave it where it is.
  ::SendMessageA(dialog_.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  ::SendMessageA(dialog_.m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(::IsWindowVisible(dialog_.m_hWnd));
}

// Values below 0 show as 0 and values above 100 as 100, in the text and the bar alike.
TEST_F(ProgressWindow, PercentagesAreClamped) {
  struct Case {
    int given, shown;
  } cases[] = {{42, 42}, {-7, 0}, {100, 100}, {250, 100}, {0, 0}, {99, 99}};
  const HWND bar = dialog_.GetDlgItem(IDC_PROGRESS_BAR);
  for (const Case& c : cases) {
    dialog_.SetPercent(c.given);
    EXPECT_EQ(Text(dialog_.m_hWnd, IDC_PROGRESS_PERCENT), std::to_string(c.shown) + "%");
    EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), c.shown) << c.given;
  }
}

// A known resource id replaces the target icon, and SetCaption replaces the window title.
TEST_F(ProgressWindow, TargetIconAndCaptionAreTheOwners) {
  const HICON start = TargetIcon();
  dialog_.SetTargetIcon(IDI_DISKETTE_TARGET);
  const HICON diskette = TargetIcon();
  EXPECT_NE(diskette, start);
  dialog_.SetTargetIcon(9999);  // no such icon: quietly kept
  EXPECT_EQ(TargetIcon(), diskette);
  dialog_.SetCaption("Updating");
  char caption[32] = "";
  ::GetWindowTextA(dialog_.m_hWnd, caption, sizeof caption);
  EXPECT_STREQ(caption, "Updating");
}

}  // namespace
