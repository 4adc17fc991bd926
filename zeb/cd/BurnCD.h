// CBurnCD: the "Burn CD" dialog. Lists the CD writers, and on Burn runs the
// burn worker on the image the CD dialog built, showing each step until the
// worker is done.
#pragma once

#include <string>

#include "cd/BurnSequence.h"
#include "common/Dialog.h"
#include "controls/FontStatic.h"

// Posted by the burn worker: wParam percentage (0: unchanged), lParam status
// text (null: unchanged).
constexpr UINT BurnStatus = WM_USER + 0x101;
// Posted once when the worker has finished.
constexpr UINT BurnDone = WM_USER + 0x100;

class CBurnCD : public CDialog {
 public:
  explicit CBurnCD(CWindow* parent = nullptr);

  // The ISO image to burn; deleted when the burn has ended.
  void SetImagePath(const char* path) { imagePath_ = path; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;      // Burn
  void OnCancel() override;  // only before burning

 private:
  static void AddWriter(void* dialog, const char* entry);
  void OnStatus(WPARAM percent, LPARAM text);
  void OnDone();

  std::string imagePath_;
  CFontStatic warning_;
  BurnThreadParams* params_ = nullptr;
  bool burning_ = false;
};
