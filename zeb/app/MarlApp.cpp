/*
 * Starts the application. A named mutex tells whether another instance already runs. If one does,
 * each top-level window is asked with a registered message, the first that answers with the same
 * value is brought to the front, and this start returns. Otherwise it sets up the common controls
 * and the framework, parses the switches, moves to the program's folder and runs the main dialog
 * modally. InitInstance returns FALSE in both cases.
 */
#include "app/MarlApp.h"

#include "app/MarlDlg.h"
#include "common/Report.h"
#include "common/Switches.h"

#include <commctrl.h>

#include <cstring>

namespace {

constexpr UINT kInstanceReplyTimeoutMs = 200;

struct InstanceSearch {
  UINT message;
  bool found;
};

// Answering with the message's own value marks an instance's main dialog. The timeout and
// SMTO_ABORTIFHUNG keep a hung window from stalling the search, and returning FALSE stops
// EnumWindows at the first match.
BOOL CALLBACK AskWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<InstanceSearch*>(param);
  DWORD_PTR reply = 0;
  if (::SendMessageTimeoutA(window, search->message, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG,
                            kInstanceReplyTimeoutMs, &reply) &&
      reply == search->message) {
    ::SetForegroundWindow(window);
    search->found = true;
    return FALSE;
  }
  return TRUE;
}

// Makes the folder of the program's own file the current directory.
void EnterProgramFolder() {
  char path[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    if (switches::verbose) {
      DWORD code = n == 0 ? ::GetLastError() : ERROR_INSUFFICIENT_BUFFER;
      char text[kSystemErrorTextSize];
      FormatSystemError(code, "GetModuleFileName", text);
      ::MessageBoxA(::GetActiveWindow(), text, "Get Execute Directory Failed",
                    MB_OK | MB_ICONWARNING);
    }
    return;
  }
  char* slash = std::strrchr(path, '\\');
  // Cuts the path after its last backslash, so C:\zeb\zeb.exe becomes C:\zeb\.
  if (slash != nullptr) slash[1] = '\0';
  if (!::SetCurrentDirectoryA(path) && switches::verbose) {
    char text[kSystemErrorTextSize];
    FormatSystemError(::GetLastError(), "SetCurrentDirectory", text);
    ::MessageBoxA(::GetActiveWindow(), text, "Error", MB_OK | MB_ICONWARNING);
  }
}

}  // namespace

CMarlApp::~CMarlApp() {
  if (instanceMutex_ != nullptr) ::CloseHandle(instanceMutex_);
}

BOOL CMarlApp::InitInstance() {
  // 1. Single instance: a second start brings the first one's main dialog forward and ends.
  instanceMutex_ = ::CreateMutexA(nullptr, FALSE, kInstanceMutexName);
  // Read at once, because CreateMutex sets ERROR_ALREADY_EXISTS even when it returns a handle.
  // ERROR_ACCESS_DENIED can come from a Global mutex held under other rights.
  const DWORD created = ::GetLastError();
  if (created == ERROR_ALREADY_EXISTS || created == ERROR_ACCESS_DENIED) {
    InstanceSearch search{::RegisterWindowMessageA(kInstanceMessageName), false};
    ::EnumWindows(&AskWindow, reinterpret_cast<LPARAM>(&search));
    return FALSE;
  }

  // 2. Common controls and the framework's own set-up.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  if (!InitFramework()) {
    ::MessageBoxA(nullptr, "Could not initialize this instance!", "Error", MB_OK | MB_ICONWARNING);
  }

  // 3. Switches, 4. the program's folder.
  ParseSwitches(CommandLine());
  EnterProgramFolder();

  // 5. The main dialog; the program ends when it closes.
  CMarlDlg dialog;
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;
}
