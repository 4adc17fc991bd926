/*
 * Puts the partition update behind a dialog on Windows. RunPartitionCommand sends each command
 * either to the test-mode emulation on C:\UP or to sysgraft.exe as a child process that is stopped
 * after a time limit. OnInitDialog finds the diagnostics folder and shows the installed and
 * packaged versions; OnOK starts a worker thread that runs RunPartitionUpdate through
 * WindowsUpdateHost, which posts CopyProgress and CopyDone back to the dialog. The worker uses the
 * dialog's state_ and params_ members, so the dialog must outlive the thread; the first progress
 * message swaps this dialog for a progress dialog, and CopyDone ends it.
 */
#include "diag/UPDlg.h"

#include <cstdio>

#include "common/ImageTool.h"
#include "common/Report.h"
#include "common/Switches.h"
#include "common/Text.h"
#include "controls/Layout.h"
#include "media/ProgressDlg.h"
#include "media/RawCopy.h"
#include "res/resource.h"

namespace {

// COLORREF keeps red in the low byte.
constexpr COLORREF kWarningColour = 0x0000FF;  // red
constexpr int kWarningHeight = 13;
// Relative to the working directory; the copy is deleted once its version is read.
constexpr const char* kVersionCopy = "UP\\oldver.ini";
constexpr const char* kPackagedVersion = "DIAGS\\VornDiag.ini";
constexpr const char* kDebugLog = "marl.log";

// The tool's environment: none at all in debug mode (so it logs), else only LOGALL=NUL.
constexpr char kQuietEnvironment[] = "LOGALL=NUL\0";
// An environment block ends with an extra NUL, which each literal's own terminator supplies.
constexpr char kEmptyEnvironment[] = "\0";

// Every box, from either thread, is owned by the application's main window.
void Box(const char* text, const char* caption, UINT icon) {
  ::MessageBoxA(CWinApp::MainWindow(), text, caption, MB_OK | icon);
}

void SystemErrorBox(unsigned long code, const char* what, const char* caption) {
  char text[kSystemErrorTextSize];
  FormatSystemError(code, what, text);
  Box(text, caption, MB_ICONWARNING);
}

// Set through SetPartitionToolTimeLimit and read by WaitForTool on whichever thread runs the tool.
DWORD g_toolTimeLimitMs = kPartitionToolTimeLimitMs;

// Waits for the tool within the time limit. Meanwhile the thread's windows keep painting and
// answering what is sent to them (the first commands run while the dialog starts); the user's
// input waits, so nothing else starts meanwhile. False when the limit has passed.
bool WaitForTool(HANDLE process) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    // Unsigned subtraction keeps the elapsed time right across a GetTickCount wrap.
    const DWORD spent = ::GetTickCount() - start;
    // Once the limit has passed, one last check without waiting decides.
    if (spent >= g_toolTimeLimitMs) return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    // Wakes on the tool's exit or on paint or sent messages; posted input stays queued.
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &process, FALSE, g_toolTimeLimitMs - spent,
                                                   QS_PAINT | QS_SENDMESSAGE);
    if (woke == WAIT_OBJECT_0) return true;
    // If the wait itself fails, a plain wait for the rest of the time takes over.
    if (woke == WAIT_FAILED) return ::WaitForSingleObject(process, g_toolTimeLimitMs - spent) == WAIT_OBJECT_0;
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) ::DispatchMessageA(&msg);
  }
}

unsigned long RunTool(const char* command, unsigned long* exitCode) {
  char commandLine[kPartitionCommandSize];
  // In debug mode -VERBOSE is added after the command.
  FORMAT_BOUNDED(commandLine, sizeof commandLine, true,
                 switches::debug ? ".\\UP\\sysgraft.exe /TDE %s -VERBOSE" : ".\\UP\\sysgraft.exe /TDE %s",
                 command);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_FORCEMINIMIZE;
  PROCESS_INFORMATION process{};
  void* environment =
      const_cast<char*>(switches::debug ? kEmptyEnvironment : kQuietEnvironment);
  // commandLine is a writable local array, as CreateProcessA requires.
  if (!::CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        environment, nullptr, &startup, &process)) {
    return ::GetLastError();
  }
  if (!WaitForTool(process.hProcess)) {
    // A tool that hangs (a partition it cannot read, a disk that does not answer) is stopped.
    ::TerminateProcess(process.hProcess, ERROR_TIMEOUT);
    ::WaitForSingleObject(process.hProcess, 5000);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    // A stopped tool reports exit code 0 with ERROR_TIMEOUT as the result, so callers treat it as
    // a command that did not run.
    if (exitCode != nullptr) *exitCode = 0;
    if (switches::verbose) {
      char text[512];
      FORMAT_BOUNDED(text, sizeof text, false, "\"%s\" stopped after %lu ms", commandLine,
                     static_cast<unsigned long>(g_toolTimeLimitMs));
      Box(text, "Verbose", MB_ICONINFORMATION);
    }
    return ERROR_TIMEOUT;
  }

  if (switches::debug) {
    // Debug mode appends the command line to marl.log, then the tool's sysgraft.log onto it
    // through a shell COPY.
    if (FILE* log = std::fopen(kDebugLog, "a")) {
      std::fprintf(log, "%s\n", commandLine);
      std::fclose(log);
    }
    RunShellCommand("COPY marl.log+sysgraft.log marl.log");
  }

  unsigned long result = 0;
  DWORD code = 0;
  if (exitCode != nullptr) {
    // The exit code is read only when asked for; a failure to read it becomes the result, with
    // exit code 0.
    if (::GetExitCodeProcess(process.hProcess, &code)) {
      *exitCode = code;
    } else {
      result = ::GetLastError();
      *exitCode = 0;
      if (switches::verbose) SystemErrorBox(result, "GetExitCodeProcess failed", "Error");
    }
  }
  if (switches::verbose) {
    char text[512];
    if (exitCode != nullptr) {
      FORMAT_BOUNDED(text, sizeof text, false, "\"%s\" execStatus = %lu, exitCode=%lu", commandLine,
                     result, *exitCode);
    } else {
      FORMAT_BOUNDED(text, sizeof text, false, "\"%s\" execStatus = %lu", commandLine, result);
    }
    Box(text, "Verbose", MB_ICONINFORMATION);
  }
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return result;
}

unsigned long Emulate(const char* command, unsigned long* exitCode) {
  // Without C:\UP every command returns 1, and the exit code keeps the 0 that RunPartitionCommand
  // set.
  if (::GetFileAttributesA(kEmulatedPartition) == INVALID_FILE_ATTRIBUTES) return 1;
  const EmulatedCommand e = EmulatePartitionCommand(command, exitCode != nullptr);
  switch (e.kind) {
    case EmulatedCommand::kShell: {
      DWORD code = 0;
      // The shell's result becomes the command's result, and its exit code the tool's.
      const long result = RunShellCommand(e.text.c_str(), &code);
      if (exitCode != nullptr) *exitCode = code;
      return static_cast<unsigned long>(result);
    }
    case EmulatedCommand::kMakeFolder:
      return ::CreateDirectoryA(e.text.c_str(), nullptr) ? 0 : ::GetLastError();
    case EmulatedCommand::kExists:
      *exitCode = ::GetFileAttributesA(e.text.c_str()) == INVALID_FILE_ATTRIBUTES ? 1 : 0;
      return 0;
    case EmulatedCommand::kAnswerZero:
      return 0;
    case EmulatedCommand::kRefused:
      break;
    case EmulatedCommand::kOutside:
      Box(e.text.c_str(), "Error", MB_ICONWARNING);
      break;
    case EmulatedCommand::kWrongCount:
    case EmulatedCommand::kUnsupported:
      ReportLastError(ReportMode::Always, e.text.c_str(), "Error");
      break;
  }
  // Refused, outside, wrong-count and unsupported commands all end with result 1 and exit code 1.
  if (exitCode != nullptr) *exitCode = 1;
  return 1;
}

// The update's surroundings: the real tool, boxes owned by the main window, and messages
// posted to the dialog.
class WindowsUpdateHost : public UpdateHost {
 public:
  // owner_ is the dialog that receives the posted progress and end messages.
  explicit WindowsUpdateHost(HWND owner) : owner_(owner) {}
  unsigned long RunPartitionCommand(const char* command, unsigned long* exitCode) override {
    return ::RunPartitionCommand(command, exitCode);
  }
  // Posted, not sent, so the worker never waits on the dialog's thread; the percent travels in
  // WPARAM.
  void PostProgress(int percent) override { ::PostMessageA(owner_, CopyProgress, percent, 0); }
  void PostDone(long code) override {
    ::PostMessageA(owner_, CopyDone, static_cast<WPARAM>(code), 0);
  }
  void Warn(const char* text, const char* caption) override { Box(text, caption, MB_ICONWARNING); }
  void ShowSystemError(unsigned long code, const char* what) override {
    SystemErrorBox(code, what, "Error");
  }

 private:
  HWND owner_;
};

}  // namespace

DWORD SetPartitionToolTimeLimit(DWORD milliseconds) {
  // Returns the previous limit so a caller can restore it.
  const DWORD previous = g_toolTimeLimitMs;
  g_toolTimeLimitMs = milliseconds;
  return previous;
}

unsigned long RunPartitionCommand(const char* command, unsigned long* exitCode) {
  // Zeroed first so every path, including a failed process start, leaves a defined exit code.
  if (exitCode != nullptr) *exitCode = 0;
  return switches::uptest ? Emulate(command, exitCode) : RunTool(command, exitCode);
}

// raw points to the dialog's params_, whose state is the dialog's state_; the outcome is reported
// by CopyDone, never by the return value.
DWORD WINAPI UpdateThread(LPVOID raw) {
  auto* params = static_cast<UpdateThreadParams*>(raw);
  WindowsUpdateHost host(params->owner);
  RunPartitionUpdate(host, *params->state, kConfigFile, switches::updebug);
  return 0;
}

CUPDlg::CUPDlg(CWindow* parent) : CDialog(IDD_UPDATE, parent) {
  Bind(IDC_UP_WARNING, warning_);
  // Both handlers run on the dialog's thread when the worker's posted messages arrive.
  OnMessage(CopyProgress, [this](WPARAM w, LPARAM, LRESULT& result) {
    OnCopyProgress(static_cast<int>(w));
    result = 0;
    return true;
  });
  OnMessage(CopyDone, [this](WPARAM w, LPARAM, LRESULT& result) {
    OnCopyDone(static_cast<long>(w));
    result = 0;
    return true;
  });
  // No log-off or shut-down while the partition may be half written.
  OnMessage(WM_QUERYENDSESSION, [](WPARAM, LPARAM, LRESULT& result) {
    // Returning 0 refuses the end of the session.
    result = 0;
    return true;
  });
}

CUPDlg::~CUPDlg() = default;

BOOL CUPDlg::OnInitDialog() {
  CWaitCursor wait;
  if (switches::updebug) {
    // An existing C:\UPDEBUG is emptied, else made; then the folders for the three snapshots are
    // made.
    if (::GetFileAttributesA("C:\\UPDEBUG") != INVALID_FILE_ATTRIBUTES) {
      RunShellCommand("DEL C:\\UPDEBUG\\*.* /f /s /q");
    } else {
      RunShellCommand("MD C:\\UPDEBUG");
    }
    for (const char* folder : {"BEFORE", "BEFORE\\DIAGS", "DELETE", "DELETE\\DIAGS", "AFTER",
                               "AFTER\\DIAGS"}) {
      char command[64];
      FORMAT_BOUNDED(command, sizeof command, true, "MD C:\\UPDEBUG\\%s", folder);
      RunShellCommand(command);
    }
    // The BEFORE snapshot is taken here; the worker takes DELETE and AFTER.
    RunPartitionCommand("COPYSYS2HD *.* C:\\UPDEBUG\\BEFORE", nullptr);
    RunPartitionCommand("COPYSYS2HD DIAGS\\*.* C:\\UPDEBUG\\BEFORE\\DIAGS", nullptr);
  }

  // Cleared so FindDiagnosticsFolder fills diagFolder afresh.
  state_ = UpdateState{};
  WindowsUpdateHost host(m_hWnd);
  unsigned long result = 0, exitCode = 0;
  if (!FindDiagnosticsFolder(host, state_, kVersionCopy, result, exitCode)) {
    if (switches::verbose) {
      char text[128];
      FORMAT_BOUNDED(text, sizeof text, false, "execStatus = %lu, exitCode=%lu", result, exitCode);
      Box(text, "Verbose", MB_ICONINFORMATION);
    }
    Box("Update not possible - No Diagnostic Utility Partition was found or there was an error "
        "accessing the partition!",
        "Warning", MB_ICONINFORMATION);
    // Ends with IDCANCEL without showing the versions.
    EndDialog(IDCANCEL);
    return TRUE;
  }

  // The installed version comes from the copy FindDiagnosticsFolder made, which is then deleted;
  // the packaged version is read from DIAGS\VornDiag.ini.
  ReadDiagVersion(installed_, kVersionCopy);
  ::DeleteFileA(kVersionCopy);
  ReadDiagVersion(packaged_, kPackagedVersion);
  char text[256];
  FORMAT_BOUNDED(text, sizeof text, false,
                 "This option will update the diagnostic partition on this computer to version %s "
                 "from version %s.",
                 packaged_, installed_);
  SetDlgItemText(IDC_UP_TEXT, text);
  warning_.SetTextStyle("", kWarningHeight, kWarningColour, controls::kBold | controls::kCentre);
  return TRUE;
}

void CUPDlg::OnOK() {
  UpdateState fresh;
  CopyBounded(fresh.diagFolder, sizeof fresh.diagFolder, state_.diagFolder);
  state_ = fresh;  // abort, total and done cleared; the folder found at start-up kept
  // params_ is a member, so the pointer handed to the thread stays valid after OnOK returns.
  params_ = UpdateThreadParams{m_hWnd, &state_};
  // Both buttons stay disabled: the dialog only ends through OnCopyDone.
  EnableDlgItem(IDOK, false);
  EnableDlgItem(IDCANCEL, false);
  HANDLE thread = ::CreateThread(nullptr, 0, UpdateThread, &params_, 0, nullptr);
  if (thread == nullptr) {
    ReportLastError(ReportMode::Always, "Start diagnostic partition update", "Error");
    // A thread that never started is handled as a failed update, so the dialog still ends.
    OnCopyDone(-1);
    return;
  }
  ::CloseHandle(thread);
}

void CUPDlg::OnCopyProgress(int percent) {
  // The first progress message creates the progress dialog, hides this one and shows the new one.
  if (!progress_) {
    progress_ = std::make_unique<CProgressDlg>(this);
    if (progress_->Create()) {
      progress_->SetTargetIcon(IDI_PARTITION_TARGET);
      progress_->SetCaption("Diagnostic Partition Update Progress");
      ::ShowWindow(m_hWnd, SW_HIDE);
      ::ShowWindow(progress_->GetSafeHwnd(), SW_SHOW);
    }
  }
  // If Create failed, progress_ stays set without a window, so no later message retries it and the
  // percentages are dropped.
  if (progress_->GetSafeHwnd() != nullptr) progress_->SetPercent(percent);
}

void CUPDlg::OnCopyDone(long code) {
  // The main window is brought forward, since this dialog may be hidden behind the progress
  // dialog's place.
  if (HWND main = CWinApp::MainWindow()) ::SetForegroundWindow(main);
  if (progress_) {
    progress_->DestroyWindow();
    progress_.reset();
  }
  // Failures have their own boxes from the worker or from OnOK, so only success gets one here.
  if (code == 0) {
    ::MessageBoxA(m_hWnd, "The diagnostic partition was successfully updated.", "Success!",
                  MB_OK | MB_ICONINFORMATION);
  }
  // Ends with IDOK whether the update succeeded or not.
  EndDialog(IDOK);
}
