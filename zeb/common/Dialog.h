// A thin dialog framework over Win32: windows, controls bound to dialog items by id (subclassed,
// with the parent's owner-draw and colour requests reflected to them), dialogs bound to their
// resources with handlers by control id and by message, and the application object.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class CWindow {
 public:
  HWND m_hWnd = nullptr;

  HWND GetSafeHwnd() const { return m_hWnd; }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  void SetDlgItemText(int id, const char* text) const { ::SetDlgItemTextA(m_hWnd, id, text); }
  void SetWindowText(const char* text) const { ::SetWindowTextA(m_hWnd, text); }
  void EnableDlgItem(int id, bool enable) const { ::EnableWindow(GetDlgItem(id), enable); }
  void Invalidate(bool erase = true) const { ::InvalidateRect(m_hWnd, nullptr, erase); }
  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageA(m_hWnd, msg, w, l); }
};

// A control of a dialog, bound by id. Derived classes override WindowProc (calling Default for
// what they leave alone) and OnReflect for the requests the dialog sends about them.
class CControl : public CWindow {
 public:
  CControl() = default;
  CControl(const CControl&) = delete;
  CControl& operator=(const CControl&) = delete;
  virtual ~CControl();

  // Binds the dialog's item id to this object; false when the dialog has no such item.
  bool Attach(HWND dialog, int id);
  void Detach();
  static CControl* FromHandle(HWND window);

  // WM_DRAWITEM and WM_CTLCOLOR* that the dialog received about this control. Returns true
  // with the message's result when the control answers it.
  virtual bool OnReflect(UINT msg, WPARAM w, LPARAM l, LRESULT& result) { return false; }

 protected:
  virtual void PreSubclassWindow() {}
  virtual LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) { return Default(msg, w, l); }
  LRESULT Default(UINT msg, WPARAM w, LPARAM l);

 private:
  static LRESULT CALLBACK StaticProc(HWND window, UINT msg, WPARAM w, LPARAM l);
  WNDPROC oldProc_ = nullptr;
};

// A dialog bound to its resource. Modal dialogs live on the stack of the code that runs them;
// modeless ones are created with Create and destroyed with DestroyWindow.
class CDialog : public CWindow {
 public:
  // Returns false for default processing; otherwise result is the message's answer.
  using MessageHandler = std::function<bool(WPARAM w, LPARAM l, LRESULT& result)>;
  using CommandHandler = std::function<void()>;

  explicit CDialog(UINT resourceId, CWindow* parent = nullptr);
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;
  virtual ~CDialog();

  INT_PTR DoModal();
  bool Create();  // modeless
  void EndDialog(INT_PTR result) const { ::EndDialog(m_hWnd, result); }
  void DestroyWindow();
  UINT ResourceId() const { return resourceId_; }

 protected:
  // Controls bound here are attached just before OnInitDialog (when present in the resource).
  void Bind(int id, CControl& control) { bindings_.emplace_back(id, &control); }
  // Handlers by control id (notification code 0: clicks of buttons and notifying statics,
  // menu commands) or by id and notification code, and by message.
  void OnCommand(int id, CommandHandler handler) { OnCommand(id, 0, std::move(handler)); }
  void OnCommand(int id, int code, CommandHandler handler);
  void OnMessage(UINT msg, MessageHandler handler) { messages_[msg] = std::move(handler); }

  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // The handling the dialog manager gives a message the dialog leaves alone.
  LRESULT Default(UINT msg, WPARAM w, LPARAM l) { return ::DefWindowProcA(m_hWnd, msg, w, l); }

  CWindow* parent_;

 private:
  static INT_PTR CALLBACK StaticProc(HWND window, UINT msg, WPARAM w, LPARAM l);
  INT_PTR DialogProc(UINT msg, WPARAM w, LPARAM l);
  bool Dispatch(UINT msg, WPARAM w, LPARAM l, LRESULT& result);
  HWND ParentHandle() const;

  UINT resourceId_;
  std::vector<std::pair<int, CControl*>> bindings_;
  std::map<std::pair<int, int>, CommandHandler> commands_;
  std::map<UINT, MessageHandler> messages_;
};

// Shows the wait cursor for its lifetime.
class CWaitCursor {
 public:
  CWaitCursor() : previous_(::SetCursor(::LoadCursor(nullptr, IDC_WAIT))) {}
  ~CWaitCursor() { ::SetCursor(previous_); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

// The application object: one per process.
class CWinApp {
 public:
  CWinApp(HINSTANCE instance, const char* commandLine);
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;
  virtual ~CWinApp();

  // Runs InitInstance; the program ends when it returns. Returns the exit code.
  int Run();

  static CWinApp* Current() { return current_; }
  static HINSTANCE Instance();
  // The main window's handle, or none before it exists.
  static HWND MainWindow();

 protected:
  virtual BOOL InitInstance() = 0;
  // The framework's own per-instance set-up.
  bool InitFramework();
  char* CommandLine() { return commandLine_.data(); }

  CWindow* m_pMainWnd = nullptr;

 private:
  static CWinApp* current_;
  HINSTANCE instance_;
  std::vector<char> commandLine_;
};
