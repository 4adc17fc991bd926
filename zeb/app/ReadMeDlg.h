// CReadMeDlg: shows readme.txt of the package folder, as read, in a read-only edit.
#pragma once

#include "common/Dialog.h"
#include "controls/ROEdit.h"

class CReadMeDlg : public CDialog {
 public:
  explicit CReadMeDlg(CWindow* parent = nullptr);
  ~CReadMeDlg() override;

 protected:
  BOOL OnInitDialog() override;

 private:
  void ShowReadme();

  CROEdit text_;
  HFONT font_ = nullptr;
};
