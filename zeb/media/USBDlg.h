// CUSBDlg: "Install to USB Flash Drive". Lists the USB flash drives, and after the user picked
// one and pressed OK builds a FLASH image of the drive's size, writes it onto the whole drive
// from sector 0 and reads it back to compare.
//
// The list is filled on a worker thread (a drive that is still becoming ready can take tens of
// seconds), and refilled when drives come and go; the selection follows the drive, not its place
// in the sorted list. From OK to the end nothing refills the list and nothing closes the dialog.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Dialog.h"
#include "common/ImageTool.h"
#include "controls/FontStatic.h"
#include "media/RawCopy.h"
#include "media/UsbDrive.h"

class CProgressDlg;

// One drive offered in the list.
struct UsbListedDrive {
  UsbDriveIdentity identity;
  std::string entry;  // the list text
};

// Posted by the list worker when it has looked at every drive: wParam its generation, lParam
// the DriveScan.
constexpr UINT UsbScanDone = WM_USER + 0x104;

class CUSBDlg : public CDialog {
 public:
  explicit CUSBDlg(CWindow* parent = nullptr);
  ~CUSBDlg() override;

  // How long the dialog waits at start for the first list before it shows itself and lets the
  // worker go on (milliseconds).
  static constexpr DWORD kFirstListWaitMs = 1500;

  struct DriveScan;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  // Starts the list worker; its result arrives as UsbScanDone.
  void StartScan();
  void OnScanDone(unsigned generation, DriveScan* scan);
  void OnSelectionChanged();
  // The selected drive's identity; false when nothing is selected.
  bool SelectedDrive(UsbDriveIdentity* identity) const;
  // True when the open drive handle still shows the drive the user picked; otherwise says so.
  bool StillTheChosenDrive();
  // From OK to the end: no button, no Esc and no close box.
  void SetBusy(bool busy);
  void OnImageToolDone(int code);
  void OnCopyProgress(int percent);
  void OnCopyDone(WPARAM code, LPARAM text);
  // Locks and dismounts every volume of the drive (or, without any, locks the drive) and starts
  // the copy.
  bool StartCopy();
  // Unlocks and closes the volume and drive handles, deletes the temporary image.
  void ReleaseDrive();
  HANDLE RefreshTarget() const { return volumes_.empty() ? drive_ : volumes_.front(); }

  std::unique_ptr<CProgressDlg> progress_;
  std::vector<UsbListedDrive> drives_;  // item data of the list entries: indexes into this
  UsbDriveIdentity chosen_;             // the drive the user picked
  bool haveChosen_ = false;
  bool busy_ = false;
  bool listed_ = false;  // the first list has arrived
  DriveScan* scan_ = nullptr;  // the list worker's record while it runs
  unsigned generation_ = 0;    // of the latest list worker
  DWORD diskNumber_ = 0;
  CopyThreadParams* copy_ = nullptr;
  ToolThreadParams* tool_ = nullptr;
  HANDLE drive_ = INVALID_HANDLE_VALUE;
  std::vector<HANDLE> volumes_;  // every volume of the drive, each locked when lockedVolumes_
  std::vector<bool> lockedVolumes_;
  bool driveLocked_ = false;  // without volumes: the drive handle is locked
  char commandLine_[kToolCommandLineSize] = "";
  unsigned long lastSector_ = 0;
  char imagePath_[MAX_PATH] = "";
  CFontStatic warning_;
};
