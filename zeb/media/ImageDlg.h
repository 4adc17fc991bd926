// CImageDlg: "Create a Bootable Image". Saves a bootable hard drive image, or a diskette image
// when the package has a [DISKETTE] section.
#pragma once

#include "media/ImageFileDlg.h"

class CImageDlg : public CImageFileDlg {
 public:
  explicit CImageDlg(CWindow* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  const char* Section() const override { return hardDrive_ ? "[HDD]" : "[DISKETTE]"; }
  void BuildCommandLine(const char* version) override;

 private:
  void OnTypeClicked(bool hardDrive);

  bool hardDrive_ = true;
};
