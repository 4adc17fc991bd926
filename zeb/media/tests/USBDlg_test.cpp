// The USB flash drive installer in-process on fake USB disks (tests/fakedev) with the real image
// tool from the package folder: which drive is written when drives come and go, that nothing
// restarts the work while it runs, that every volume of the stick is locked and dismounted before
// the first write, that the list stays responsive while a drive becomes ready, and the refusals.
// A script thread plays the user: it waits for windows, reads them and clicks.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "common/DeviceIo.h"
#include "media/USBDlg.h"
#include "res/resource.h"
#include "tests/fakedev/FakeDevices.h"

namespace {

constexpr DWORD kWaitMs = 60000;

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

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

bool CopyTree(const std::string& from, const std::string& to) {
  ::CreateDirectoryA(to.c_str(), nullptr);
  WIN32_FIND_DATAA found;
  HANDLE find = ::FindFirstFileA((from + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = CopyTree(from + "\\" + name, to + "\\" + name) && ok;
    } else {
      ok = ::CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE) && ok;
    }
  } while (::FindNextFileA(find, &found));
  ::FindClose(find);
  return ok;
}

void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA found;
  HANDLE find = ::FindFirstFileA((dir + "\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(dir + "\\" + name);
      } else {
        ::DeleteFileA((dir + "\\" + name).c_str());
      }
    } while (::FindNextFileA(find, &found));
    ::FindClose(find);
  }
  ::RemoveDirectoryA(dir.c_str());
}

struct FindArgs {
  std::function<bool(HWND)> match;
  HWND found = nullptr;
};

BOOL CALLBACK FindProc(HWND window, LPARAM raw) {
  auto* args = reinterpret_cast<FindArgs*>(raw);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(window) && args->match(window)) {
    args->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindWindowWhere(const std::function<bool(HWND)>& match) {
  FindArgs args{match};
  ::EnumWindows(FindProc, reinterpret_cast<LPARAM>(&args));
  return args.found;
}

constexpr char kDialog[] = "Install to USB Flash Drive";

// The user, on a thread of its own while the dialog runs modally on the test's thread.
class Script {
 public:
  explicit Script(std::function<void(Script&)> steps) : steps_(std::move(steps)) {
    thread_ = ::CreateThread(nullptr, 0, &Script::Run, this, 0, nullptr);
  }
  ~Script() {
    ::WaitForSingleObject(thread_, kWaitMs);
    ::CloseHandle(thread_);
  }
  void Join() { ::WaitForSingleObject(thread_, kWaitMs); }

  // The visible window with this caption; records a failure and returns null after a minute.
  HWND Window(const std::string& caption, bool enabled = true) {
    return Wait("window " + caption, [&](HWND w) {
      return Text(w) == caption && (!enabled || ::IsWindowEnabled(w));
    });
  }
  // A message box: its caption and text as "caption|text", answered with the button.
  std::string Box(const std::string& caption, int button = IDOK) {
    HWND box = Window(caption);
    if (!box) return "";
    const std::string seen = caption + "|" + ItemText(box, 0xFFFF);
    ::PostMessageA(box, WM_COMMAND, button, 0);
    WaitGone(box);
    return seen;
  }
  HWND BuildingWindow() {
    return Wait("the building window",
                [](HWND w) { return ::GetDlgItem(w, IDC_BUILDING_TEXT) != nullptr; });
  }
  void WaitGone(HWND window) {
    for (DWORD waited = 0; ::IsWindow(window) && ::IsWindowVisible(window) && waited < kWaitMs;
         waited += 20)
      ::Sleep(20);
  }
  // Waits until the list has n entries.
  bool Entries(HWND dialog, int n) {
    HWND list = ::GetDlgItem(dialog, IDC_USB_DRIVES);
    for (DWORD waited = 0; waited < kWaitMs; waited += 20) {
      if (::SendMessageA(list, CB_GETCOUNT, 0, 0) == n) return true;
      ::Sleep(20);
    }
    Fail("the list never had " + std::to_string(n) + " entries");
    return false;
  }
  void Select(HWND dialog, int index) {
    HWND list = ::GetDlgItem(dialog, IDC_USB_DRIVES);
    ::SendMessageA(list, CB_SETCURSEL, index, 0);
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_USB_DRIVES, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
  }
  int Selected(HWND dialog) {
    return static_cast<int>(::SendDlgItemMessageA(dialog, IDC_USB_DRIVES, CB_GETCURSEL, 0, 0));
  }
  // A drive comes or goes: the system's broadcast, as the dialog receives it.
  void DeviceChange(HWND dialog, WPARAM event) { ::SendMessageA(dialog, WM_DEVICECHANGE, event, 0); }
  void Click(HWND dialog, int id) { ::PostMessageA(dialog, WM_COMMAND, id, 0); }

  void Fail(const std::string& what) {
    std::printf("  script: %s\n", what.c_str());
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(what);
  }
  std::vector<std::string> Failures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
  }
  std::vector<std::string> seen;  // what the steps chose to record

 private:
  static DWORD WINAPI Run(LPVOID raw) {
    auto* self = static_cast<Script*>(raw);
    self->steps_(*self);
    // A script that lost its way leaves no dialog behind to hang the test.
    if (!self->Failures().empty()) {
      if (HWND dialog = FindWindowWhere([](HWND w) { return Text(w) == kDialog; }))
        ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    return 0;
  }
  HWND Wait(const std::string& what, const std::function<bool(HWND)>& match) {
    for (DWORD waited = 0; waited < kWaitMs; waited += 20) {
      if (HWND w = FindWindowWhere(match)) return w;
      ::Sleep(20);
    }
    Fail("no " + what);
    return nullptr;
  }

  std::function<void(Script&)> steps_;
  HANDLE thread_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> failures_;
};

constexpr char kSuccess[] = "Success!|The BIOS Update were successfully installed on the USB flash drive.";
constexpr WPARAM kArrival = 0x8000, kRemoval = 0x8004;

// A copy of the package folder as the current directory; fake sticks backed by files in it.
class UsbInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    char exe[MAX_PATH];
    ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string package = exe;
    package = package.substr(0, package.find_last_of('\\'));  // wine-tests
    package = package.substr(0, package.find_last_of('\\'));  // win64
    package = package.substr(0, package.find_last_of('\\')) + "\\package-win64";
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    dir_ = std::string(temp) + "zeb-usb-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
    ASSERT_TRUE(CopyTree(package, dir_)) << package;
    ::GetCurrentDirectoryA(MAX_PATH, previous_);
    ASSERT_TRUE(::SetCurrentDirectoryA(dir_.c_str()));
  }
  void TearDown() override {
    SetDevices(nullptr);
    ::SetCurrentDirectoryA(previous_);
    RemoveTree(dir_);
  }
  void Drives(const std::string& scenario) {
    std::string error;
    ASSERT_TRUE(fake_.LoadText(scenario, dir_ + "\\", &error)) << error;
    SetDevices(&fake_);
  }
  static std::string Stick(char letter, int number, const std::string& more = "") {
    return std::string(1, letter) + ": removable number=" + std::to_string(number) + " image=stick" +
           std::to_string(number) + ".img capacity=16777216 vendor=ACME product=\"Flash Disk\" " +
           more + "\n";
  }
  bool Written(int number) { return !ReadAll(dir_ + "\\stick" + std::to_string(number) + ".img").empty(); }
  // The image starts with a master boot record.
  bool Bootable(int number) {
    const std::vector<char> bytes = ReadAll(dir_ + "\\stick" + std::to_string(number) + ".img");
    return bytes.size() >= 512 && static_cast<unsigned char>(bytes[510]) == 0x55 &&
           static_cast<unsigned char>(bytes[511]) == 0xAA;
  }
  bool TemporaryImagesLeft() {
    WIN32_FIND_DATAA found;
    HANDLE find = ::FindFirstFileA((dir_ + "\\~ZN*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    ::FindClose(find);
    return true;
  }
  void ExpectNoFailures(Script& script) {
    script.Join();
    for (const std::string& f : script.Failures()) ADD_FAILURE() << f;
    for (const std::string& s : script.seen) std::printf("  seen: %s\n", s.c_str());
  }

  std::string dir_;
  char previous_[MAX_PATH] = "";
  FakeDevices fake_;
};

// Two sticks with the same entry text; a third plugged in sorts before both. The entry picked
// before it came is the drive written, whichever place the list gives it now.
TEST_F(UsbInstallTest, SelectionFollowsTheDriveNotItsPlace) {
  std::vector<std::string> writes;
  for (int pick : {0, 1}) {
    SCOPED_TRACE(pick);
    FakeDevices fake;
    std::string error;
    ASSERT_TRUE(fake.LoadText(Stick('E', 1 + 3 * pick, "no-volume") + Stick('F', 2 + 3 * pick, "no-volume"),
                              dir_ + "\\", &error))
        << error;
    SetDevices(&fake);
    const std::string plugged = Stick('D', 3 + 3 * pick, "fs=FAT label=NEW");
    Script script([&](Script& s) {
      HWND dialog = s.Window(kDialog);
      if (!dialog || !s.Entries(dialog, 2)) return;
      s.Select(dialog, pick);
      fake.LoadText(plugged, dir_ + "\\", nullptr);
      s.DeviceChange(dialog, kArrival);
      if (!s.Entries(dialog, 3)) return;
      s.seen.push_back(ItemText(dialog, IDC_USB_DRIVES));
      if (s.Selected(dialog) != pick + 1) s.Fail("the selection did not move with its drive");
      s.Click(dialog, IDOK);
      s.seen.push_back(s.Box("Success!"));
    });
    CUSBDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ExpectNoFailures(script);
    ASSERT_EQ(script.seen.size(), 2u);
    EXPECT_EQ(script.seen[0], "17MB - ACME Flash Disk");
    EXPECT_EQ(script.seen[1], kSuccess);
    const std::vector<std::string> log = fake.Log();
    ASSERT_EQ(log.size(), 1u);
    writes.push_back(log[0]);
    EXPECT_FALSE(Written(3 + 3 * pick)) << "the stick that came later";
    EXPECT_EQ(fake.OpenHandles(), 0);
    SetDevices(nullptr);
  }
  // Entry 0 and entry 1 were different drives, each written when it was the one picked.
  const std::vector<std::string> either[] = {{"write PhysicalDrive1", "write PhysicalDrive5"},
                                             {"write PhysicalDrive2", "write PhysicalDrive4"}};
  EXPECT_TRUE(writes == either[0] || writes == either[1]) << writes[0] << ", " << writes[1];
  EXPECT_FALSE(TemporaryImagesLeft());
}

// The picked drive is pulled out: nothing is selected, OK is off, and the user is told.
TEST_F(UsbInstallTest, SelectedDriveGoneSelectsNothingAndSaysSo) {
  Drives(Stick('E', 1) + Stick('F', 2, "product=Other"));
  Script script([&](Script& s) {
    HWND dialog = s.Window(kDialog);
    if (!dialog || !s.Entries(dialog, 2)) return;
    s.Select(dialog, 1);
    s.seen.push_back(ItemText(dialog, IDC_USB_DRIVES));
    fake_.Unplug('F');
    s.DeviceChange(dialog, kRemoval);
    s.seen.push_back(s.Box("Warning"));
    s.seen.push_back(std::to_string(s.Selected(dialog)) + " " +
                     std::to_string(::IsWindowEnabled(::GetDlgItem(dialog, IDOK))));
    s.Click(dialog, IDOK);  // with nothing selected, nothing happens
    ::Sleep(300);
    s.Click(dialog, IDCANCEL);
  });
  CUSBDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ExpectNoFailures(script);
  ASSERT_EQ(script.seen.size(), 3u);
  EXPECT_EQ(script.seen[0], "(F:) 17MB - ACME Other");
  EXPECT_EQ(script.seen[1],
            "Warning|The selected USB flash drive is no longer attached. Select the drive to use again.");
  EXPECT_EQ(script.seen[2], "-1 0");
  EXPECT_FALSE(Written(1));
  EXPECT_EQ(fake_.OpenHandles(), 0);
}

// While the image is built: a drive arrives, the user presses OK, Esc and the close box again.
// One build, one copy to the picked drive, one success.
TEST_F(UsbInstallTest, NothingRestartsTheWorkWhileItRuns) {
  Drives(Stick('E', 1, "no-volume") + Stick('F', 2, "no-volume product=Second"));
  Script script([&](Script& s) {
    HWND dialog = s.Window(kDialog);
    if (!dialog || !s.Entries(dialog, 2)) return;
    s.Select(dialog, 0);
    s.Click(dialog, IDOK);
    if (!s.BuildingWindow()) return;
    fake_.LoadText(Stick('D', 3, "fs=FAT label=NEW"), dir_ + "\\", nullptr);
    s.DeviceChange(dialog, kArrival);
    s.seen.push_back(std::to_string(::SendDlgItemMessageA(dialog, IDC_USB_DRIVES, CB_GETCOUNT, 0, 0)));
    s.seen.push_back(std::to_string(::IsWindowEnabled(::GetDlgItem(dialog, IDOK))) +
                     std::to_string(::IsWindowEnabled(::GetDlgItem(dialog, IDCANCEL))));
    ::SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    ::SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ::SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    s.seen.push_back(s.Box("Success!"));
  });
  CUSBDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  ExpectNoFailures(script);
  ASSERT_EQ(script.seen.size(), 3u);
  EXPECT_EQ(script.seen[0], "2") << "the list was not refilled";
  EXPECT_EQ(script.seen[1], "00");
  EXPECT_EQ(script.seen[2], kSuccess);
  EXPECT_EQ(fake_.Log(), std::vector<std::string>{"write PhysicalDrive1"});
  EXPECT_TRUE(Bootable(1));
  EXPECT_FALSE(Written(2));
  EXPECT_FALSE(Written(3));
  EXPECT_EQ(fake_.OpenHandles(), 0);
  EXPECT_FALSE(TemporaryImagesLeft());
}

// A stick with two volumes: both are locked and dismounted before the first write (the fake
// refuses writes into a mounted volume's sectors, as the system does), and both are let go.
TEST_F(UsbInstallTest, EveryVolumeIsLockedAndDismountedBeforeTheFirstWrite) {
  Drives(Stick('E', 1, "volume-offset=1048576 more-volumes=G:8388608 fs=FAT label=STICK"));
  Script script([&](Script& s) {
    HWND dialog = s.Window(kDialog);
    if (!dialog || !s.Entries(dialog, 1)) return;
    s.Click(dialog, IDOK);
    s.seen.push_back(s.Box("Success!"));
  });
  CUSBDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  ExpectNoFailures(script);
  ASSERT_EQ(script.seen.size(), 1u);
  EXPECT_EQ(script.seen[0], kSuccess);
  EXPECT_EQ(fake_.Log(),
            (std::vector<std::string>{"lock E:", "dismount E:", "lock G:", "dismount G:",
                                      "write PhysicalDrive1", "unlock E:", "unlock G:"}));
  EXPECT_TRUE(Bootable(1));
  EXPECT_FALSE(fake_.Locked('E'));
  EXPECT_FALSE(fake_.Locked('G'));
  EXPECT_EQ(fake_.OpenHandles(), 0);
}

// The list is filled on a worker: while a drive takes seconds to become ready, the dialog is
// up and answers; the drive is listed once it is ready.
TEST_F(UsbInstallTest, ASlowDriveKeepsTheDialogResponsive) {
  Drives(Stick('E', 1, "ready-after-ms=5000"));
  Script script([&](Script& s) {
    HWND dialog = s.Window(kDialog);
    if (!dialog) return;
    DWORD_PTR answer = 0;
    const bool answered =
        ::SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer) != 0;
    s.seen.push_back(std::string(answered ? "answers" : "hangs") + " with " +
                     std::to_string(::SendDlgItemMessageA(dialog, IDC_USB_DRIVES, CB_GETCOUNT, 0, 0)) +
                     " entries, OK " + std::to_string(::IsWindowEnabled(::GetDlgItem(dialog, IDOK))));
    if (!s.Entries(dialog, 1)) return;
    s.seen.push_back(ItemText(dialog, IDC_USB_DRIVES));
    s.Click(dialog, IDCANCEL);
  });
  CUSBDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ExpectNoFailures(script);
  ASSERT_EQ(script.seen.size(), 2u);
  EXPECT_EQ(script.seen[0], "answers with 0 entries, OK 0");
  EXPECT_EQ(script.seen[1], "(E:) 17MB - ACME Flash Disk");
}

// What ends the installation with a message and nothing (or nothing more) written.
TEST_F(UsbInstallTest, RefusalsAndFailures) {
  struct Case {
    const char* name;
    std::string scenario;
    const char* version;  // Version.txt
    // Done between picking the drive and OK (the list is not told).
    void (*beforeOk)(FakeDevices&, const std::string&);
    const char* box;  // "caption|start of the text"
    bool written;
  } cases[] = {
      {"a quote in the version", Stick('E', 1), "OEM Ver = A\"05 -x\r\n", nullptr,
       "Error|The image cannot be built: the firmware version in Version.txt contains a double "
       "quote (\").",
       false},
      {"another stick under the same number", Stick('E', 1), "OEM Ver = A05\r\n",
       [](FakeDevices& fake, const std::string& dir) {
         fake.Unplug('E');
         fake.LoadText("F: removable number=1 image=other.img capacity=33554432 vendor=OTHER product=Stick\n",
                       dir + "\\", nullptr);
       },
       "Error|The selected USB flash drive was removed or replaced. Nothing was written to it.",
       false},
      {"pulled out during the copy", Stick('E', 1, "no-volume vanish-at-write=5"), "OEM Ver = A05\r\n",
       nullptr,
       "Error|Copy failed. A write to the device failed with error 1167", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir_ + "\\Version.txt", std::ios::trunc | std::ios::binary) << c.version;
    FakeDevices fake;
    std::string error;
    ASSERT_TRUE(fake.LoadText(c.scenario, dir_ + "\\", &error)) << error;
    SetDevices(&fake);
    Script script([&](Script& s) {
      HWND dialog = s.Window(kDialog);
      if (!dialog || !s.Entries(dialog, 1)) return;
      if (c.beforeOk) c.beforeOk(fake, dir_);
      s.Click(dialog, IDOK);
      s.seen.push_back(s.Box("Error"));
    });
    CUSBDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ExpectNoFailures(script);
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(script.seen[0].rfind(c.box, 0), 0u) << script.seen[0];
    EXPECT_EQ(Written(1), c.written);
    EXPECT_EQ(fake.OpenHandles(), 0);
    EXPECT_FALSE(TemporaryImagesLeft());
    SetDevices(nullptr);
    ::DeleteFileA((dir_ + "\\stick1.img").c_str());
  }
}

}  // namespace
