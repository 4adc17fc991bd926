// The diskette set on fake diskette drives (tests/fakedev) with the real image tool: the prompts
// in order, the success box after the last diskette, Cancel, an empty drive, a diskette pulled
// out during the copy, and a package without [Disk1]. The dialogs are answered from a watcher
// thread that reads each window as it appears.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/DeviceIo.h"
#include "fat/BlockDevice.h"
#include "fat/Fat.h"
#include "media/DisketteDlg.h"
#include "res/resource.h"
#include "tests/fakedev/FakeDevices.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Text(HWND window) {
  char text[512] = "";
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string ItemText(HWND dialog, int id) {
  char text[512] = "";
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// The drive letters of the drive selection's entries, in list order: "A: B:".
std::string DriveLetters(HWND dialog) {
  HWND list = ::GetDlgItem(dialog, IDC_DISKETTE_DRIVES);
  const LRESULT n = ::SendMessageA(list, CB_GETCOUNT, 0, 0);
  std::string letters;
  for (LRESULT i = 0; i < n; ++i) {
    if (!letters.empty()) letters += ' ';
    letters += static_cast<char>(::SendMessageA(list, CB_GETITEMDATA, i, 0));
    letters += ':';
  }
  return letters;
}

// Answers the program's windows: each visible dialog or box is recorded once per showing as
// "caption|text" and answered with the button the policy picks.
class Watcher {
 public:
  using Policy = std::function<int(const std::string& caption, const std::string& text)>;

  explicit Watcher(Policy policy) : policy_(std::move(policy)) {
    thread_ = ::CreateThread(nullptr, 0, &Watcher::Run, this, 0, nullptr);
  }
  ~Watcher() {
    stop_ = true;
    ::WaitForSingleObject(thread_, 10000);
    ::CloseHandle(thread_);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& e : events_) std::printf("  window: %s\n", e.c_str());
    return events_;
  }

 private:
  static DWORD WINAPI Run(LPVOID raw) {
    static_cast<Watcher*>(raw)->Loop();
    return 0;
  }
  static BOOL CALLBACK Collect(HWND window, LPARAM list) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == ::GetCurrentProcessId()) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
  }
  void Loop() {
    std::map<HWND, bool> answered;
    for (int i = 0; i < 2400 && !stop_; ++i) {  // at most two minutes
      std::vector<HWND> windows;
      ::EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
      // Readiness of every window first: a window disabled under a box counts as shown anew
      // once the box has gone.
      std::vector<HWND> ready;
      for (HWND w : windows) {
        HWND ok = ::GetDlgItem(w, IDOK);
        if (::IsWindowVisible(w) && ::IsWindowEnabled(w) && (ok == nullptr || ::IsWindowEnabled(ok))) {
          ready.push_back(w);
        } else {
          answered.erase(w);
        }
      }
      for (HWND w : ready) {
        if (answered[w]) continue;
        const std::string caption = Text(w);
        std::string text;
        if (caption == "Create Diskette Set") {
          text = ItemText(w, IDC_DISKX_HEADING);
        } else if (caption == "Create Bootable Diskette Set") {
          text = DriveLetters(w);
        } else if (::GetDlgItem(w, 0xFFFF) != nullptr) {
          text = ItemText(w, 0xFFFF);  // a message box
        } else {
          continue;
        }
        answered[w] = true;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          events_.push_back(caption + "|" + text);
        }
        ::PostMessageA(w, WM_COMMAND, policy_(caption, text), 0);
        break;  // one window at a time
      }
      ::Sleep(50);
    }
  }

  Policy policy_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// A package folder with the real image tool and three diskettes, the current directory while the
// test runs; drive A: is a fake diskette drive backed by a.img.
class DisketteSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    dir_ = std::string(temp) + "zeb-diskette-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
    ASSERT_TRUE(::CreateDirectoryA(dir_.c_str(), nullptr));
    for (const char* folder : {"\\ONE", "\\TWO", "\\THREE"}) {
      ASSERT_TRUE(::CreateDirectoryA((dir_ + folder).c_str(), nullptr));
      WriteText(dir_ + folder + "\\DISK.TXT", std::string("diskette ") + (folder + 1));
    }
    ASSERT_TRUE(::CopyFileA(VOLBAKE_EXE, (dir_ + "\\volbake.exe").c_str(), FALSE));
    WriteText(dir_ + "\\Version.txt", "OEM Version = A05\r\n");
    Config("[Disk1]\r\nRoot = ONE\r\n[Disk2]\r\nRoot = TWO\r\n[Disk3]\r\nRoot = THREE\r\n");
    ::GetCurrentDirectoryA(MAX_PATH, previous_);
    ASSERT_TRUE(::SetCurrentDirectoryA(dir_.c_str()));
  }
  void TearDown() override {
    SetDevices(nullptr);
    ::SetCurrentDirectoryA(previous_);
    WIN32_FIND_DATAA found;
    HANDLE find = ::FindFirstFileA((dir_ + "\\*").c_str(), &found);
    // Only the package's own files and the diskette image lie at the top; the folders hold one
    // file each.
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string path = dir_ + "\\" + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          if (found.cFileName[0] == '.') continue;
          ::DeleteFileA((path + "\\DISK.TXT").c_str());
          ::RemoveDirectoryA(path.c_str());
        } else {
          ::DeleteFileA(path.c_str());
        }
      } while (::FindNextFileA(find, &found));
      ::FindClose(find);
    }
    ::RemoveDirectoryA(dir_.c_str());
  }

  void Config(const std::string& text) { WriteText(dir_ + "\\zeb.cfg", text); }
  void Drives(const std::string& scenario) {
    std::string error;
    ASSERT_TRUE(fake_.LoadText(scenario, dir_ + "\\", &error)) << error;
    SetDevices(&fake_);
  }
  // The text of DISK.TXT on the diskette image, "" when it holds no such volume or file.
  std::string DisketteFile(const char* image = "a.img") {
    fat::FileDevice device;
    if (!device.open(dir_ + "\\" + image)) return "";
    std::unique_ptr<fat::Volume> v;
    if (fat::Volume::open(device, 0, v) != fat::Status::Ok) return "";
    std::vector<uint8_t> data;
    if (v->readFile("DISK.TXT", data) != fat::Status::Ok) return "";
    return std::string(data.begin(), data.end());
  }
  bool TemporaryImagesLeft() {
    WIN32_FIND_DATAA found;
    HANDLE find = ::FindFirstFileA((dir_ + "\\~ZN*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    ::FindClose(find);
    return true;
  }

  std::string dir_;
  char previous_[MAX_PATH] = "";
  FakeDevices fake_;
};

TEST_F(DisketteSetTest, ThreeDiskettesInOrderThenSuccess) {
  Drives("A: diskette image=a1.img then=a2.img,a3.img\n");
  Watcher watcher([](const std::string&, const std::string&) { return IDOK; });
  CDisketteDlg dialog;
  EXPECT_EQ(dialog.DoModalSet(), IDOK);
  const std::vector<std::string> events = watcher.Events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1], "Create Diskette Set|Ready to create diskette 1 of 3 ...");
  EXPECT_EQ(events[2], "Create Diskette Set|Ready to create diskette 2 of 3 ...");
  EXPECT_EQ(events[3], "Create Diskette Set|Ready to create diskette 3 of 3 ...");
  EXPECT_EQ(events[4], "Success!|The diskette set was successfully created.");
  EXPECT_EQ(DisketteFile("a1.img"), "diskette ONE");
  EXPECT_EQ(DisketteFile("a2.img"), "diskette TWO");
  EXPECT_EQ(DisketteFile("a3.img"), "diskette THREE");
  EXPECT_FALSE(fake_.Locked('A'));
  EXPECT_EQ(fake_.OpenHandles(), 0);
  EXPECT_FALSE(TemporaryImagesLeft());
}

TEST_F(DisketteSetTest, CancelOnTheSecondDisketteEndsTheSet) {
  Drives("A: diskette image=a.img\n");
  Watcher watcher([](const std::string& caption, const std::string& text) {
    return text.find("diskette 2 of 3") != std::string::npos ? IDCANCEL : IDOK;
  });
  CDisketteDlg dialog;
  EXPECT_EQ(dialog.DoModalSet(), IDCANCEL);
  const std::vector<std::string> events = watcher.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2], "Create Diskette Set|Ready to create diskette 2 of 3 ...");
  EXPECT_EQ(DisketteFile(), "diskette ONE");
}

// An empty drive: the media question; OK after "inserting" writes the diskette.
TEST_F(DisketteSetTest, EmptyDriveThenInserted) {
  Config("[Disk1]\r\nRoot = ONE\r\n");
  Drives("A: diskette image=a.img fail-write-at=0 fail-error=21\n");
  Watcher watcher([](const std::string&, const std::string&) { return IDOK; });
  CDisketteDlg dialog;
  EXPECT_EQ(dialog.DoModalSet(), IDOK);
  const std::vector<std::string> events = watcher.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], "Media not present|Please insert media in the drive then press OK to continue.");
  EXPECT_EQ(events[3], "Success!|The diskette set was successfully created.");
  EXPECT_EQ(DisketteFile(), "diskette ONE");
}

TEST_F(DisketteSetTest, EmptyDriveAndCancelEndsTheSet) {
  Drives("A: diskette image=a.img no-medium\n");
  Watcher watcher([](const std::string& caption, const std::string&) {
    return caption == "Media not present" ? IDCANCEL : IDOK;
  });
  CDisketteDlg dialog;
  const INT_PTR result = dialog.DoModalSet();
  const std::vector<std::string> events = watcher.Events();
  EXPECT_EQ(result, IDCANCEL);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2], "Media not present|Please insert media in the drive then press OK to continue.");
  EXPECT_FALSE(fake_.Locked('A'));
  EXPECT_EQ(fake_.OpenHandles(), 0);
  EXPECT_FALSE(TemporaryImagesLeft());
}

// The diskette pulled out during the copy: the error, then the same diskette again.
TEST_F(DisketteSetTest, DisketteRemovedDuringTheCopyIsRetried) {
  Config("[Disk1]\r\nRoot = ONE\r\n");
  Drives("A: diskette image=a.img fail-write-at=10 fail-error=21\n");
  Watcher watcher([](const std::string&, const std::string&) { return IDOK; });
  CDisketteDlg dialog;
  EXPECT_EQ(dialog.DoModalSet(), IDOK);
  const std::vector<std::string> events = watcher.Events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_NE(events[2].find("Error|Copy failed. A write to the device failed with error 21"), std::string::npos)
      << events[2];
  EXPECT_EQ(events[3], "Create Diskette Set|Ready to create diskette 1 of 1 ...");
  EXPECT_EQ(events[4], "Success!|The diskette set was successfully created.");
  EXPECT_EQ(DisketteFile(), "diskette ONE");
}

// A busy drive is tried four times, half a second apart: the fourth attempt may still write;
// after four refusals the set ends with the system's reason and nothing left behind.
TEST_F(DisketteSetTest, FourAttemptsToOpenTheDrive) {
  Config("[Disk1]\r\nRoot = ONE\r\n");
  for (const unsigned refusals : {3u, 4u}) {
    SCOPED_TRACE(refusals);
    const std::string image = "busy" + std::to_string(refusals) + ".img";
    FakeDevices fake;
    std::string error;
    ASSERT_TRUE(fake.LoadText("A: diskette image=" + image + " open-fails=" + std::to_string(refusals) + "\n",
                              dir_ + "\\", &error))
        << error;
    SetDevices(&fake);
    Watcher watcher([](const std::string&, const std::string&) { return IDOK; });
    CDisketteDlg dialog;
    const DWORD start = ::GetTickCount();
    const INT_PTR result = dialog.DoModalSet();
    const DWORD took = ::GetTickCount() - start;
    const std::vector<std::string> events = watcher.Events();
    SetDevices(nullptr);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_GE(took, 1500u);  // three waits of 500 ms
    if (refusals == 3) {
      EXPECT_EQ(result, IDOK);
      EXPECT_EQ(events[2], "Success!|The diskette set was successfully created.");
      EXPECT_EQ(DisketteFile(image.c_str()), "diskette ONE");
    } else {
      EXPECT_EQ(result, IDCANCEL);
      EXPECT_EQ(events[2].rfind("Error|Open the diskette drive for writing failed with error 32", 0), 0u)
          << events[2];
      EXPECT_EQ(DisketteFile(image.c_str()), "");
    }
    EXPECT_EQ(fake.OpenHandles(), 0);
    EXPECT_FALSE(TemporaryImagesLeft());
  }
}

// The image tool fails (the section names a folder that is not there): its message, and the
// set ends before anything reaches the diskette.
TEST_F(DisketteSetTest, ImageToolFailureEndsTheSet) {
  Config("[Disk1]\r\nRoot = ONE\r\n[Disk2]\r\nRoot = NOWHERE\r\n[Disk3]\r\nRoot = THREE\r\n");
  Drives("A: diskette image=a1.img then=a2.img,a3.img\n");
  Watcher watcher([](const std::string&, const std::string&) { return IDOK; });
  CDisketteDlg dialog;
  EXPECT_EQ(dialog.DoModalSet(), IDCANCEL);
  const std::vector<std::string> events = watcher.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], "Create Diskette Set|Ready to create diskette 2 of 3 ...");
  EXPECT_EQ(events[3].rfind("Image Creation Error|", 0), 0u) << events[3];
  EXPECT_EQ(DisketteFile("a1.img"), "diskette ONE");
  EXPECT_EQ(DisketteFile("a2.img"), "");
  EXPECT_EQ(fake_.OpenHandles(), 0);
  EXPECT_FALSE(TemporaryImagesLeft());
}

TEST_F(DisketteSetTest, PackageWithoutDisk1KeepsTheDriveSelection) {
  Config("[Disk2]\r\nRoot = TWO\r\n");
  Drives("A: diskette image=a.img\n");
  Watcher watcher([](const std::string& caption, const std::string&) {
    static int selections = 0;
    if (caption == "Create Bootable Diskette Set") return ++selections == 1 ? IDOK : IDCANCEL;
    return IDOK;
  });
  CDisketteDlg dialog;
  EXPECT_EQ(dialog.DoModalSet(), IDCANCEL);
  const std::vector<std::string> events = watcher.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1],
            "Serious Error|There is a problem with the zeb.cfg file. You may need to download the "
            "BIOS package again.");
  EXPECT_EQ(events[2].substr(0, 29), "Create Bootable Diskette Set|");
}

// Only drives that take 1.44 MB diskettes are offered, whatever else they take and in whatever
// order they name it.
TEST_F(DisketteSetTest, OnlyDrivesFor144MbDiskettesAreListed) {
  Drives(
      "A: diskette image=a.img media-types=720k\n"
      "B: diskette image=b.img media-types=720k,1.44m\n"
      "D: diskette image=d.img media-types=2.88m,1.44m,720k\n"
      "E: diskette image=e.img media-types=1.2m,360k\n"
      "F: removable image=f.img capacity=1474560\n");
  Watcher watcher([](const std::string&, const std::string&) { return IDCANCEL; });
  CDisketteDlg dialog;
  EXPECT_EQ(dialog.DoModalSet(), IDCANCEL);
  const std::vector<std::string> events = watcher.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "Create Bootable Diskette Set|B: D:");
}

// Drives that come and go while the selection is open: arrival and removal fill the list again
// and keep the selected entry; other device notices leave it alone.
TEST_F(DisketteSetTest, DeviceChangesRefillTheListKeepingTheSelection) {
  Drives("A: diskette image=a.img\nB: diskette image=b.img\n");
  struct Seen {
    FakeDevices* fake;
    std::string base, lists;
    LRESULT handled = 0;
  } seen{&fake_, dir_ + "\\"};
  HANDLE watcher = ::CreateThread(
      nullptr, 0,
      [](LPVOID raw) -> DWORD {
        auto* seen = static_cast<Seen*>(raw);
        for (int i = 0; i < 400; ++i) {
          HWND w = ::FindWindowA(nullptr, "Create Bootable Diskette Set");
          if (w != nullptr && ::IsWindowVisible(w)) {
            HWND list = ::GetDlgItem(w, IDC_DISKETTE_DRIVES);
            auto state = [&] {
              const LRESULT at = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
              seen->lists += DriveLetters(w) + " [" +
                             static_cast<char>(::SendMessageA(list, CB_GETITEMDATA, at, 0)) + "]|";
            };
            ::SendMessageA(list, CB_SETCURSEL, 1, 0);
            std::string error;
            seen->fake->LoadText("E: diskette image=e.img\n", seen->base, &error);
            seen->handled = ::SendMessageA(w, WM_DEVICECHANGE, 0x8000, 0);  // arrival
            state();
            seen->fake->LoadText("F: diskette image=f.img\n", seen->base, &error);
            ::SendMessageA(w, WM_DEVICECHANGE, 0x0007, 0);  // nodes changed: no refill
            state();
            ::SendMessageA(w, WM_DEVICECHANGE, 0x8004, 0);  // removal complete
            state();
            ::PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
            return 0;
          }
          ::Sleep(50);
        }
        return 1;
      },
      &seen, 0, nullptr);
  CDisketteDlg dialog;
  EXPECT_EQ(dialog.DoModalSet(), IDCANCEL);
  ::WaitForSingleObject(watcher, 10000);
  ::CloseHandle(watcher);
  EXPECT_EQ(seen.handled, TRUE);
  EXPECT_EQ(seen.lists, "A: B: E: [B]|A: B: E: [B]|A: B: E: F: [B]|");
}

// A drive that sorts before the selected one: the selection stays on its drive, not its place.
TEST_F(DisketteSetTest, ANewDriveSortingFirstKeepsTheSelectedDrive) {
  Drives("C: diskette image=c.img\nD: diskette image=d.img\n");
  struct Seen {
    FakeDevices* fake;
    std::string base, lists;
  } seen{&fake_, dir_ + "\\"};
  HANDLE watcher = ::CreateThread(
      nullptr, 0,
      [](LPVOID raw) -> DWORD {
        auto* seen = static_cast<Seen*>(raw);
        for (int i = 0; i < 400; ++i) {
          HWND w = ::FindWindowA(nullptr, "Create Bootable Diskette Set");
          if (w != nullptr && ::IsWindowVisible(w)) {
            HWND list = ::GetDlgItem(w, IDC_DISKETTE_DRIVES);
            ::SendMessageA(list, CB_SETCURSEL, 1, 0);
            seen->fake->LoadText("B: diskette image=b.img\n", seen->base, nullptr);
            ::SendMessageA(w, WM_DEVICECHANGE, 0x8000, 0);
            const LRESULT at = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
            seen->lists = DriveLetters(w) + " [" +
                          static_cast<char>(::SendMessageA(list, CB_GETITEMDATA, at, 0)) + "]";
            ::PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
            return 0;
          }
          ::Sleep(50);
        }
        return 1;
      },
      &seen, 0, nullptr);
  CDisketteDlg dialog;
  EXPECT_EQ(dialog.DoModalSet(), IDCANCEL);
  ::WaitForSingleObject(watcher, 10000);
  ::CloseHandle(watcher);
  EXPECT_EQ(seen.lists, "B: C: D: [D]");
}

TEST_F(DisketteSetTest, NoDisketteDrive) {
  // A USB disk and a drive for 720 KB diskettes only.
  Drives("E: removable image=e.img capacity=1048576\nA: diskette image=a.img media-types=720k\n");
  Watcher watcher([](const std::string&, const std::string&) { return IDOK; });
  CDisketteDlg dialog;
  EXPECT_EQ(dialog.DoModalSet(), IDCANCEL);
  const std::vector<std::string> events = watcher.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0],
            "Warning|No diskette drives were found. You must connect a drive before you can "
            "continue with this option.");
}

}  // namespace
