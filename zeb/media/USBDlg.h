// CUSBDlg: "Install to USB Flash Drive". Lists the USB flash drives, and after the user picked
// one and pressed OK builds a FLASH image of the drive's size and writes it onto the whole drive
// from sector 0.
#pragma once

#include <windows.h>

#include <memory>

#include "common/Dialog.h"
#include "common/ImageTool.h"
#include "controls/FontStatic.h"
#include "media/RawCopy.h"

class CProgressDlg;

class CUSBDlg : public CDialog {
 public:
  explicit CUSBDlg(CWindow* parent = nullptr);
  ~CUSBDlg() override;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  // Lists the usable drives and selects `index` (the first one when out of range); returns the
  // number listed.
  int FillDriveList(int index);
  void OnImageToolDone(int code);
  void OnCopyProgress(int percent);
  void OnCopyDone(WPARAM code, LPARAM text);
  // Locks the drive (through its volume when it has one) and starts the copy.
  bool StartCopy();
  // Unlocks and closes the volume and drive handles.
  void ReleaseDrive();
  HANDLE LockTarget() const { return volume_ != INVALID_HANDLE_VALUE ? volume_ : drive_; }

  std::unique_ptr<CProgressDlg> progress_;
  DWORD diskNumber_ = 0;
  CopyThreadParams* copy_ = nullptr;
  ToolThreadParams* tool_ = nullptr;
  HANDLE drive_ = INVALID_HANDLE_VALUE;
  HANDLE volume_ = INVALID_HANDLE_VALUE;
  bool locked_ = false;  // the volume (or, without one, the drive) is locked
  char commandLine_[kToolCommandLineSize] = "";
  unsigned long lastSector_ = 0;
  char imagePath_[MAX_PATH] = "";
  CFontStatic warning_;
};
