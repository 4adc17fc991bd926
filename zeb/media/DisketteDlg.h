// The diskette set: CDisketteDlg picks a 1.44 MB diskette drive; CDiskXDlg then asks for each
// diskette in turn, has the image tool build that diskette's image and copies it onto the
// diskette.
#pragma once

#include <windows.h>

#include <memory>

#include "common/Dialog.h"
#include "common/ImageTool.h"
#include "controls/FontStatic.h"
#include "media/RawCopy.h"

class CProgressDlg;

// One dialog object for the whole set; each modal run prompts for diskette `number`.
class CDiskXDlg : public CDialog {
 public:
  explicit CDiskXDlg(CWindow* parent = nullptr);
  ~CDiskXDlg() override;

  void SetDrive(char letter) { letter_ = letter; }
  void SetDiskette(unsigned number, unsigned count) {
    number_ = number;
    count_ = count;
  }

  // The diskette's capacity, the most the copy may write.
  static constexpr ULONGLONG kCapacity = 1474560;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void OnImageToolDone(int code);
  void OnCopyProgress(int percent);
  void OnCopyDone(WPARAM code, LPARAM text);
  void ReleaseDiskette();
  void Finish(INT_PTR result);

  unsigned number_ = 0;
  unsigned count_ = 0;
  char letter_ = 'A';
  std::unique_ptr<CProgressDlg> progress_;
  CopyThreadParams* copy_ = nullptr;
  ToolThreadParams* tool_ = nullptr;
  HANDLE diskette_ = INVALID_HANDLE_VALUE;
  char commandLine_[kToolCommandLineSize] = "";
  char imagePath_[MAX_PATH] = "";
  bool written_ = false;
  CFontStatic warning_;
};

class CDisketteDlg : public CDialog {
 public:
  explicit CDisketteDlg(CWindow* parent = nullptr);

  // Runs the drive selection and then, after OK, the set: one CDiskXDlg per diskette until the
  // last one or until one ends with Cancel.
  INT_PTR DoModalSet();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  // Lists the usable drives and selects the drive letterToKeep when it is listed, else `index`
  // (the first one when out of range); returns the number listed.
  int FillDriveList(int index, char letterToKeep = 0);

  char letter_ = 0;
  unsigned count_ = 0;
};
