// The image tool runner on Windows: a stand-in tool (ToolStub.cpp) copied into a folder as
// volbake.exe, the real tool in the package folder (drive P:), the boxes and the waiting window
// as the user meets them, and the completion message at the owner.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ImageTool.h"
#include "res/resource.h"

namespace {

// Creates <temp>\name when absent, ignoring errors, and returns it without a trailing backslash;
// callers add "\\file".
std::string TempDir(const char* name) {
  char dir[MAX_PATH];
  ::GetTempPathA(MAX_PATH, dir);
  const std::string path = std::string(dir) + name;
  ::CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

// The folder of the running test executable, cut at its last backslash; the copied tool is looked
// for there.
std::string ProgramDir() {
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  return dir.substr(0, dir.find_last_of('\\'));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Whatever the user would see while the tool runs, seen from another thread: the error boxes
// (read, then answered with OK) and the "Building the image..." window (poked at, never closed).
class Watcher {
 public:
  // The thread starts at construction, so a Watcher must exist before Owner::Run. thread_ is
  // declared last, so the flags and the mutex it uses are built before it starts.
  Watcher() : thread_([this] { Run(); }) {}
  // The loop checks stop_ about every 10 ms, so join waits at most one pass.
  ~Watcher() {
    stop_ = true;
    thread_.join();
  }

  // Returns a copy taken under the lock, since the watcher thread may still append.
  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }
  bool SawBuildWindow() const { return sawBuildWindow_; }
  bool BuildWindowAnswered() const { return answered_; }
  bool BuildWindowSurvived() const { return survived_; }
  bool BuildWindowStyleRight() const { return styleRight_; }
  HWND BuildWindow() const { return buildWindow_; }

 private:
  // Matches a visible top-level window whose IDC_BUILDING_TEXT control reads exactly "Building the
  // image..."; returning FALSE stops EnumWindows at the first match.
  static BOOL CALLBACK FindBuildWindow(HWND window, LPARAM found) {
    char text[64] = "";
    if (::GetDlgItemTextA(window, IDC_BUILDING_TEXT, text, sizeof text) > 0 &&
        std::string(text) == "Building the image..." && ::IsWindowVisible(window)) {
      *reinterpret_cast<HWND*>(found) = window;
      return FALSE;
    }
    return TRUE;
  }

  void Run() {
    while (!stop_) {
      // "#32770" is the standard dialog class, which message boxes use, so this finds an open
      // error box by its caption.
      if (HWND box = ::FindWindowA("#32770", "Image Creation Error")) {
        char text[256] = "";
        ::GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          boxes_.push_back(text);
        }
        ::SendMessageA(box, WM_COMMAND, IDOK, 0);
        while (::IsWindow(box)) ::Sleep(5);
      }
      HWND build = nullptr;
      ::EnumWindows(FindBuildWindow, reinterpret_cast<LPARAM>(&build));
      // Only a handle not seen before is probed, so each waiting window is tested once.
      if (build != nullptr && build != buildWindow_) {
        buildWindow_ = build;
        sawBuildWindow_ = true;
        const LONG_PTR style = ::GetWindowLongPtrA(build, GWL_STYLE);
        // Right means a popup with a resizing frame, without the full caption and without a system
        // menu.
        styleRight_ = (style & WS_POPUP) && (style & WS_THICKFRAME) &&
                      (style & WS_CAPTION) != WS_CAPTION && !(style & WS_SYSMENU);
        // The window's thread answers while the tool runs (so it also repaints), and neither a
        // close request, Cancel nor Esc ends it.
        DWORD_PTR result = 0;
        // SendMessageTimeoutA returns 0 when the window's thread is hung or does not answer within
        // 2 s; answered_ needs both this and the later WM_NULL to succeed.
        answered_ = ::SendMessageTimeoutA(build, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000,
                                          &result) != 0;
        ::SendMessageTimeoutA(build, WM_COMMAND, IDCANCEL, 0, SMTO_ABORTIFHUNG, 2000, &result);
        ::PostMessageA(build, WM_KEYDOWN, VK_ESCAPE, 0);
        ::InvalidateRect(build, nullptr, TRUE);
        answered_ = answered_ && ::SendMessageTimeoutA(build, WM_NULL, 0, 0, SMTO_ABORTIFHUNG,
                                                       2000, &result) != 0;
        // Checked after the close request, Cancel and Esc have been sent; a window they had closed
        // would fail IsWindow.
        survived_ = ::IsWindow(build) && ::IsWindowVisible(build);
      }
      ::Sleep(10);
    }
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> boxes_;
  // Atomic because the watcher thread writes them while the test thread reads; boxes_ instead
  // relies on mutex_.
  std::atomic<bool> sawBuildWindow_{false}, answered_{false}, survived_{false}, styleRight_{false};
  std::atomic<HWND> buildWindow_{nullptr};
  std::thread thread_;
};

// The dialog that waits for the tool: a message-only window that takes ImageToolDone and notes
// whether an error box was still open when it came.
class Owner {
 public:
  // this travels as the creation parameter so Proc can find the Owner. A later Owner's
  // RegisterClassA fails because the class already exists, and creation then uses the existing
  // class.
  Owner() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZebToolOwner";
    ::RegisterClassA(&wc);
    window_ = ::CreateWindowA("ZebToolOwner", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, this);
  }
  ~Owner() { ::DestroyWindow(window_); }
  HWND Handle() const { return window_; }

  // Runs the tool with command (a copy in the owner's own buffer) and returns the exit code
  // that ImageToolDone brought.
  int Run(const std::string& command) {
    // lstrcpynA keeps at most kToolCommandLineSize - 1 characters and always terminates.
    lstrcpynA(commandLine_, command.c_str(), sizeof commandLine_);
    done_ = false;
    ToolThreadParams* params = StartImageTool(window_, commandLine_);
    EXPECT_NE(params, nullptr);
    // 0x7FFF matches no case's expected code, so the caller's check fails as well.
    if (params == nullptr) return 0x7FFF;
    // The loop dispatches this thread's messages, ImageToolDone included, until done_ is set or 60
    // s pass.
    const DWORD until = ::GetTickCount() + 60000;
    MSG msg;
    while (!done_ && ::GetTickCount() < until) {
      if (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::DispatchMessageA(&msg);
      } else {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      }
    }
    EXPECT_TRUE(done_) << "no ImageToolDone";
    // The test owns the returned params and frees them only once ImageToolDone has arrived or the
    // wait has run out.
    delete params;
    return code_;
  }
  bool BoxOpenAtDone() const { return boxOpenAtDone_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM w, LPARAM l) {
    // WM_NCCREATE stores the Owner pointer; messages that come before it find null and go to
    // DefWindowProcA.
    if (msg == WM_NCCREATE) {
      ::SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams));
    }
    auto* self = reinterpret_cast<Owner*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    // wParam carries the exit code and lParam must be 0; boxOpenAtDone_ records whether an error
    // box was still open when the message came.
    if (self != nullptr && msg == ImageToolDone) {
      EXPECT_EQ(l, 0);
      self->code_ = static_cast<int>(w);
      self->boxOpenAtDone_ = ::FindWindowA("#32770", "Image Creation Error") != nullptr;
      self->done_ = true;
      return 0;
    }
    return ::DefWindowProcA(window, msg, w, l);
  }

  HWND window_;
  char commandLine_[kToolCommandLineSize];
  bool done_ = false;
  int code_ = 0;
  bool boxOpenAtDone_ = false;
};

class ImageToolRunner : public ::testing::Test {
 protected:
  // The tests change the current directory, so it is saved here and restored in TearDown.
  void SetUp() override {
    char previous[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, previous);
    previous_ = previous;
  }
  void TearDown() override { ::SetCurrentDirectoryA(previous_.c_str()); }

  // A folder holding the stand-in as volbake.exe, made the current directory.
  std::string EnterToolFolder() {
    const std::string dir = TempDir("zeb-tool-runner");
    const std::string stub = ProgramDir() + "\\zeb_tool_stub.exe";
    // The copy is made under the name volbake.exe, the name the command lines begin with.
    EXPECT_TRUE(::CopyFileA(stub.c_str(), (dir + "\\volbake.exe").c_str(), FALSE)) << stub;
    ::DeleteFileA((dir + "\\stub-command.txt").c_str());
    ::SetCurrentDirectoryA(dir.c_str());
    return dir;
  }

  std::string previous_;
};

TEST_F(ImageToolRunner, ExitCodesReachTheOwnerAfterTheirMessage) {
  EnterToolFolder();
  struct Case {
    int code;
    const char* box;  // null: no box
  } cases[] = {
      {0, nullptr},
      {43, "The volume type is FAT32 which is not supported."},
      {36, "Unknown error creating the media image. (36)"},
      {80, "Unknown error creating the media image. (80)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A fresh Watcher and Owner serve each case; Owner is destroyed first, then the Watcher stops
    // and joins.
    Watcher watcher;
    Owner owner;
    // The number after volbake.exe is the exit code each case expects back.
    EXPECT_EQ(owner.Run("volbake.exe " + std::to_string(c.code)), c.code);
    EXPECT_FALSE(owner.BoxOpenAtDone());
    const std::vector<std::string> boxes = watcher.Boxes();
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], c.box);
    }
  }
}

TEST_F(ImageToolRunner, AMissingToolGivesMinusOne) {
  const std::string dir = TempDir("zeb-tool-missing");
  ::DeleteFileA((dir + "\\volbake.exe").c_str());
  ::SetCurrentDirectoryA(dir.c_str());
  Watcher watcher;
  Owner owner;
  // A missing tool brings kToolNotStarted to the owner, one box with its text, and no waiting
  // window.
  EXPECT_EQ(owner.Run("volbake.exe zeb.cfg CD"), -1);
  EXPECT_FALSE(owner.BoxOpenAtDone());
  EXPECT_EQ(watcher.Boxes(), std::vector<std::string>{"Volbake failed to start."});
  EXPECT_FALSE(watcher.SawBuildWindow());
}

TEST_F(ImageToolRunner, TheToolGetsTheCommandLineAsBuilt) {
  const std::string dir = EnterToolFolder();
  char line[kToolCommandLineSize];
  BuildCdCommandLine(line, "A01.02.03", "C:\\some folder\\~ZN1.tmp");
  Owner owner;
  EXPECT_EQ(owner.Run(line), 0);
  // The file must match the built line byte for byte, including the quoted path with its space and
  // the label "A01_02_03".
  EXPECT_EQ(ReadText(dir + "\\stub-command.txt"), line);
}

TEST_F(ImageToolRunner, TheWaitingWindowStaysAndAnswersWhileTheToolRuns) {
  EnterToolFolder();
  Watcher watcher;
  Owner owner;
  // The only run that passes a second number; the waiting window must be seen, answer, survive the
  // probes, and be gone once the run ends.
  EXPECT_EQ(owner.Run("volbake.exe 0 2500"), 0);
  EXPECT_TRUE(watcher.SawBuildWindow());
  EXPECT_TRUE(watcher.BuildWindowStyleRight());
  EXPECT_TRUE(watcher.BuildWindowAnswered());
  EXPECT_TRUE(watcher.BuildWindowSurvived());
  // Gone once the tool has ended.
  EXPECT_FALSE(::IsWindow(watcher.BuildWindow()));
  EXPECT_TRUE(watcher.Boxes().empty());
}

TEST_F(ImageToolRunner, TheRealToolBuildsADisketteInThePackageFolder) {
  // Skipped when P:\volbake.exe is absent.
  if (::GetFileAttributesA("P:\\volbake.exe") == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no package folder on P:";
  }
  const std::string image = TempDir("zeb-tool-real") + "\\diskette.img";
  ::DeleteFileA(image.c_str());
  ::SetCurrentDirectoryA("P:\\");
  char version[kFirmwareVersionSize];
  ReadFirmwareVersion(version);
  char line[kToolCommandLineSize];
  BuildDisketteCommandLine(line, version, image.c_str());
  Watcher watcher;
  Owner owner;
  EXPECT_EQ(owner.Run(line), 0);
  EXPECT_TRUE(watcher.Boxes().empty());
  const std::string bytes = ReadText(image);
  ASSERT_EQ(bytes.size(), 1474560u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[510]), 0x55);
  EXPECT_EQ(static_cast<unsigned char>(bytes[511]), 0xAA);
  ::DeleteFileA(image.c_str());
}

// RunShellCommand returns 0 when the command ran, and writes the exit code through the pointer
// when one is given.
TEST(RunShellCommand, RunsTheInterpreterAndTakesItsExitCode) {
  const std::string dir = TempDir("zeb-shell");
  const std::string out = dir + "\\shell.txt";
  ::DeleteFileA(out.c_str());
  DWORD code = 99;
  // The output path is quoted because the temporary folder's path may contain spaces.
  EXPECT_EQ(RunShellCommand(("echo shell>\"" + out + "\"").c_str(), &code), 0);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadText(out).substr(0, 5), "shell");
  // "exit 7" gives 7 through code, while the call itself still returns 0.
  EXPECT_EQ(RunShellCommand("exit 7", &code), 0);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(RunShellCommand("exit 3"), 0);  // without an exit code wanted
  ::DeleteFileA(out.c_str());
}

}  // namespace
