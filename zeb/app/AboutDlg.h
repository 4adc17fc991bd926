// CAboutDlg: the About box: the package or product name and the program's version.
#pragma once

#include "common/Dialog.h"

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(CWindow* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
};
