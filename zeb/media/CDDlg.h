// CCDDlg: "Create Bootable CD Image". Saves the bootable CD as an ISO file, or, with its burn
// option (administrators with a CD writer only), builds a temporary image and burns it.
#pragma once

#include "media/ImageFileDlg.h"

class CCDDlg : public CImageFileDlg {
 public:
  explicit CCDDlg(CWindow* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  const char* Section() const override { return "[CD]"; }
  void BuildCommandLine(const char* version) override;
  bool UsesTemporaryImage() const override { return burn_; }
  void OnTemporaryImageBuilt() override;

 private:
  void OnBurnClicked();

  bool burn_ = false;
};
