// CMarlApp: the application object. Enforces a single instance, reads the switches, makes the
// program's folder the current directory and runs the main dialog.
#pragma once

#include "common/Dialog.h"

// Named mutex held by the running instance, and the registered message its main dialog answers
// with the message's own value.
inline constexpr char kInstanceMutexName[] = "Global\\ZEB-92D82431-BAAD-4b05-A994-15296C4218B9";
inline constexpr char kInstanceMessageName[] = "name##_MSG";

class CMarlApp : public CWinApp {
 public:
  using CWinApp::CWinApp;
  ~CMarlApp() override;

 protected:
  BOOL InitInstance() override;

 private:
  HANDLE instanceMutex_ = nullptr;
};
