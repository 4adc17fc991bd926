// CUPDlg: the diagnostic partition update. Shows the installed and the packaged diagnostics
// versions, and on Update runs UpdateThread, which deletes and copies files on the partition
// through the partition tool (UP\sysgraft.exe) behind the progress window.
#pragma once

#include <windows.h>

#include <memory>

#include "common/Config.h"
#include "common/Dialog.h"
#include "controls/FontStatic.h"
#include "diag/PartitionUpdate.h"

class CProgressDlg;

// Runs one partition command: through UP\sysgraft.exe, or in test mode (uptest) on the folder
// C:\UP. Returns 0 when the command ran, else a system error code (or 1 in test mode for a
// missing C:\UP or a bad command). exitCode (optional) is cleared first and receives the
// command's exit code. A tool still running after the time limit is stopped, and the result is
// ERROR_TIMEOUT ("This operation returned because the timeout period expired.").
unsigned long RunPartitionCommand(const char* command, unsigned long* exitCode);

// Each run of the partition tool may take this long (five minutes: the largest copy onto the
// partition on a slow disk takes well under that).
constexpr DWORD kPartitionToolTimeLimitMs = 5 * 60 * 1000;
// Changes the limit (tests); returns the previous one.
DWORD SetPartitionToolTimeLimit(DWORD milliseconds);

// What UpdateThread works on: the dialog's window and the update state.
struct UpdateThreadParams {
  HWND owner;
  UpdateState* state;
};

// The worker of the update (RunPartitionUpdate with the real tool and boxes).
DWORD WINAPI UpdateThread(LPVOID params);

class CUPDlg : public CDialog {
 public:
  explicit CUPDlg(CWindow* parent = nullptr);
  ~CUPDlg() override;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void OnCopyProgress(int percent);
  void OnCopyDone(long code);

  CFontStatic warning_;
  std::unique_ptr<CProgressDlg> progress_;
  char installed_[kDiagVersionSize] = "";
  char packaged_[kDiagVersionSize] = "";
  UpdateState state_;
  UpdateThreadParams params_{};
};
