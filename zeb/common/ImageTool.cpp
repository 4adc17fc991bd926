/*
 * Runs the image tool on a worker thread and runs commands through cmd.exe. StartImageTool hands a
 * heap record to a new thread that calls RunImageTool. RunImageTool creates the tool process with
 * an empty environment and no console, shows a modeless cBuildImg owned by the worker thread, and
 * pumps that thread's messages until the process ends. It then reads the exit code, removes the
 * window, shows the error box for a nonzero code, and posts ImageToolDone so the owner can free
 * the record. RunShellCommand is the simpler synchronous case, with no window and no message pump.
 */
#include "common/ImageTool.h"

#include <new>

#include "common/Report.h"
#include "common/Switches.h"
#include "res/resource.h"

namespace {

// A relative path, which CreateProcess resolves against the current directory without searching
// PATH.
constexpr char kToolApplication[] = ".\\volbake.exe";
constexpr std::size_t kShellCommandLineSize = MAX_PATH;
// An empty environment block: no variables, then the end.
char kEmptyEnvironment[2] = {'\0', '\0'};

DWORD WINAPI ToolThreadProc(LPVOID params) {
  return static_cast<DWORD>(RunImageTool(static_cast<ToolThreadParams*>(params)));
}

// A child that shows no console and, if it makes a window, starts minimised.
STARTUPINFOA MinimisedStartup() {
  // CreateProcess needs cb set, and STARTF_USESHOWWINDOW makes wShowWindow apply to the child's
  // first window.
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_FORCEMINIMIZE;
  return startup;
}

void BringMainWindowForward() {
  // Does nothing before the main window exists.
  const HWND main = CWinApp::MainWindow();
  if (main != nullptr) ::SetForegroundWindow(main);
}

// Waits for process to end while handling the messages of this thread's windows, so that the
// waiting window keeps painting. Falls back to a plain wait if the message wait fails.
void WaitHandlingMessages(HANDLE process, HWND window) {
  for (;;) {
    // Wakes either when the process ends (WAIT_OBJECT_0) or when new input arrives for this thread
    // (WAIT_OBJECT_0 + 1); any other result falls back to a plain wait.
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) return;
    if (woke != WAIT_OBJECT_0 + 1) {
      ::WaitForSingleObject(process, INFINITE);
      return;
    }
    MSG msg;
    // Drains every pending message before waiting again, because the wait reports only input that
    // arrived since the last check.
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A quit request belongs to the user-interface thread's loop, not to this one.
      if (msg.message == WM_QUIT) continue;
      // IsDialogMessage gives the build window its dialog keyboard handling.
      if (window != nullptr && ::IsDialogMessageA(window, &msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
}

void ShowVerboseSystemError(DWORD code, const char* what, const char* caption) {
  // Shown only in verbose mode, owned by the main window.
  if (!switches::verbose) return;
  char text[kSystemErrorTextSize];
  FormatSystemError(code, what, text);
  ::MessageBoxA(CWinApp::MainWindow(), text, caption, MB_OK | MB_ICONWARNING);
}

}  // namespace

cBuildImg::cBuildImg() : CDialog(IDD_BUILD_IMAGE) {}

int RunImageTool(ToolThreadParams* params) {
  // Stays kToolNotStarted unless the process was created and its exit code was read.
  int exitCode = kToolNotStarted;
  STARTUPINFOA startup = MinimisedStartup();
  PROCESS_INFORMATION process{};
  // No handles are inherited and the child gets no environment variables; commandLine must be
  // writable because CreateProcess may modify it.
  if (::CreateProcessA(kToolApplication, params->commandLine, nullptr, nullptr, FALSE,
                       CREATE_NO_WINDOW, kEmptyEnvironment, nullptr, &startup, &process)) {
    BringMainWindowForward();
    // If the allocation or Create fails, the wait still runs without the window.
    cBuildImg* window = new (std::nothrow) cBuildImg();
    if (window != nullptr && window->Create()) {
      ::ShowWindow(window->m_hWnd, SW_SHOW);
      ::UpdateWindow(window->m_hWnd);
    }
    // The wait runs on the worker thread, which owns the build window, so the window keeps
    // painting while the owner's thread stays free.
    WaitHandlingMessages(process.hProcess, window != nullptr ? window->m_hWnd : nullptr);
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code)) {
      exitCode = static_cast<int>(code);
    } else {
      ShowVerboseSystemError(::GetLastError(), "GetExitCodeProcess", "Error");
    }
    if (window != nullptr) {
      BringMainWindowForward();
      window->DestroyWindow();
      delete window;
    }
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  }
  // Any nonzero code, including kToolNotStarted, shows its box on this thread before the owner is
  // told.
  if (exitCode != 0) ShowImageToolError(exitCode);
  ::PostMessageA(params->owner, ImageToolDone, static_cast<WPARAM>(exitCode), 0);
  return exitCode;
}

ToolThreadParams* StartImageTool(HWND owner, char* commandLine) {
  // The record outlives this call; the owner deletes it when ImageToolDone arrives.
  auto* params = new (std::nothrow) ToolThreadParams{owner, commandLine};
  if (params == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    ReportLastError(ReportMode::Always, "Volbake parameter memory allocation", "Error");
    return nullptr;
  }
  // The thread handle is closed at once; the end of the work is signalled only by the posted
  // message.
  const HANDLE thread = ::CreateThread(nullptr, 0, ToolThreadProc, params, 0, nullptr);
  if (thread == nullptr) {
    ReportLastError(ReportMode::Always, "Start volbake", "Error");
    // Freed here because no thread will use it.
    delete params;
    return nullptr;
  }
  ::CloseHandle(thread);
  return params;
}

void ReportRefusedToolArgument(HWND owner, const char* what) {
  char text[256];
  // A long what is cut to fit the 256 characters, with a box only in verbose mode.
  FORMAT_BOUNDED(text, sizeof text, false,
                 "The image cannot be built: the %s contains a double quote (\").", what);
  ::MessageBoxA(owner, text, "Error", MB_OK | MB_ICONWARNING);
}

void ShowImageToolError(int code) {
  char scratch[kToolErrorTextSize];
  const char* text = ImageToolErrorText(code, scratch);
  // A null text means this code has no message, so no box is shown.
  if (text == nullptr) return;
  ::MessageBoxA(CWinApp::MainWindow(), text, "Image Creation Error", MB_OK | MB_ICONWARNING);
}

long RunShellCommand(const char* command, DWORD* exitCodeOut) {
  if (exitCodeOut != nullptr) *exitCodeOut = 0;
  char system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryA(system, sizeof system);
  // GetSystemDirectory returns 0 on failure, and otherwise a length at or past the buffer size
  // when the path would not fit.
  if (length == 0) return static_cast<long>(::GetLastError());
  if (length >= sizeof system) return ERROR_INSUFFICIENT_BUFFER;
  char commandLine[kShellCommandLineSize];
  // For example, system folder C:\Windows and command dir give "C:\Windows\cmd.exe" /C "dir"; a
  // longer result that does not fit ends the program, since fatal is set.
  FORMAT_BOUNDED(commandLine, sizeof commandLine, true, "\"%s\\cmd.exe\" /C \"%s\"", system,
                 command);
  STARTUPINFOA startup = MinimisedStartup();
  PROCESS_INFORMATION process{};
  // With no application name, the quoted first token of the line names the program.
  if (!::CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        kEmptyEnvironment, nullptr, &startup, &process)) {
    return -1;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  // The exit code stays 0 when it cannot be read, and that failure is shown only in verbose mode.
  if (exitCodeOut != nullptr && !::GetExitCodeProcess(process.hProcess, exitCodeOut)) {
    ShowVerboseSystemError(::GetLastError(), "GetExitCodeProcess", "Error");
  }
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return 0;
}
