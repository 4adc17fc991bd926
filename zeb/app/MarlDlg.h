// CMarlDlg: the main dialog. Six option buttons start the media operations; it shows the
// package name, the firmware version and the readme link, and answers the single-instance
// message so that a second start can find it.
#pragma once

#include "common/Dialog.h"
#include "controls/FontStatic.h"
#include "controls/FooButton.h"

class CMarlDlg : public CDialog {
 public:
  explicit CMarlDlg(CWindow* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void StartOperation(int buttonId);
  void ShowReadme();
  void ShowAbout();
  bool OnPaint();
  bool OnSetCursor(LRESULT& result);
  bool OnSysCommand(WPARAM command);

  FooButton usbButton_, cdButton_, disketteButton_, updateButton_, imageButton_, exitButton_;
  CHoverFontStatic readmeLink_;
  CHoverFontStatic supportedLink_;
  CFontStatic versionLine_;

  bool firstPaint_ = true;
  bool versionKnown_ = false;
  bool readmeAvailable_ = false;
  HICON appIcon_;
  UINT instanceMessage_;
};
