// CProgressDlg: the "Copy Progress" window shown while an image is copied to a device (and while
// the diagnostic partition is updated). Created modeless by its owner on the first progress
// message and destroyed by it when the work has ended; nothing the user does closes it.
#pragma once

#include "common/Dialog.h"

class CProgressDlg : public CDialog {
 public:
  explicit CProgressDlg(CWindow* parent = nullptr);

  // The picture of the target on the right (an icon resource of the program).
  void SetTargetIcon(UINT iconId);
  // The bar and the "n%" text; values outside 0..100 are clamped.
  void SetPercent(int percent);
  void SetCaption(const char* caption) { SetWindowText(caption); }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
};
