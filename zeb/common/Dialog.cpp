/*
 * Implements the dialog framework. Controls subclass their dialog item and find their C++ object
 * through a window property, and dialogs find theirs through DWLP_USER. At WM_INITDIALOG a
 * dialog's StaticProc stores the object pointer passed as the init parameter, then DialogProc
 * attaches the bound controls and calls OnInitDialog. Later messages go through Dispatch: message
 * handlers first, then command handlers by id and code, the OK/Cancel defaults, and owner-draw or
 * colour requests reflected to the sending control. CWinApp keeps the current instance, which
 * supplies the module handle and the default owner window.
 */
#include "common/Dialog.h"

#include <cstring>

namespace {
// Window property under which each subclassed control stores its CControl pointer.
const char kControlProperty[] = "ZebControl";

// Messages whose answer a dialog procedure returns directly instead of through DWLP_MSGRESULT.
bool ReturnsDirectly(UINT msg) {
  // By the dialog-procedure contract these messages answer through the return value; all others
  // put their answer in DWLP_MSGRESULT and return TRUE.
  switch (msg) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
      return true;
    default:
      return false;
  }
}
}  // namespace

// --- CControl ----------------------------------------------------------------------------

CControl::~CControl() { Detach(); }

bool CControl::Attach(HWND dialog, int id) {
  HWND window = ::GetDlgItem(dialog, id);
  if (window == nullptr) return false;
  m_hWnd = window;
  // PreSubclassWindow sees m_hWnd set before the property and subclass exist; the property is set
  // before the procedure is swapped so StaticProc can find the object on the first message.
  PreSubclassWindow();
  ::SetPropA(window, kControlProperty, this);
  // The replaced procedure is kept for Default and restored by Detach.
  oldProc_ = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StaticProc)));
  return true;
}

// Does nothing when never attached; clearing both fields lets the destructor and WM_NCDESTROY each
// call it without harm.
void CControl::Detach() {
  if (m_hWnd == nullptr) return;
  if (oldProc_ != nullptr) {
    ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc_));
  }
  ::RemovePropA(m_hWnd, kControlProperty);
  m_hWnd = nullptr;
  oldProc_ = nullptr;
}

// Null for a null handle or for a window that has no bound control.
CControl* CControl::FromHandle(HWND window) {
  return window ? static_cast<CControl*>(::GetPropA(window, kControlProperty)) : nullptr;
}

LRESULT CControl::Default(UINT msg, WPARAM w, LPARAM l) {
  return ::CallWindowProcA(oldProc_, m_hWnd, msg, w, l);
}

LRESULT CALLBACK CControl::StaticProc(HWND window, UINT msg, WPARAM w, LPARAM l) {
  CControl* self = FromHandle(window);
  // Without a bound object the message gets plain default window handling.
  if (self == nullptr) return ::DefWindowProcA(window, msg, w, l);
  // The old procedure is saved before Detach clears it, so the final message still reaches the
  // original handler after the subclass is removed.
  if (msg == WM_NCDESTROY) {
    WNDPROC old = self->oldProc_;
    self->Detach();
    return ::CallWindowProcA(old, window, msg, w, l);
  }
  return self->WindowProc(msg, w, l);
}

// --- CDialog -----------------------------------------------------------------------------

CDialog::CDialog(UINT resourceId, CWindow* parent) : parent_(parent), resourceId_(resourceId) {}

CDialog::~CDialog() {
  // A modeless dialog that is still open is destroyed here; its WM_NCDESTROY then clears m_hWnd.
  if (m_hWnd != nullptr) DestroyWindow();
}

void CDialog::OnCommand(int id, int code, CommandHandler handler) {
  // Registering the same id and code again replaces the earlier handler.
  commands_[{id, code}] = std::move(handler);
}

HWND CDialog::ParentHandle() const {
  // The owner is the parent's window when it exists, otherwise the main window, which may be null.
  if (parent_ != nullptr && parent_->m_hWnd != nullptr) return parent_->m_hWnd;
  return CWinApp::MainWindow();
}

INT_PTR CDialog::DoModal() {
  return ::DialogBoxParamA(CWinApp::Instance(), MAKEINTRESOURCEA(resourceId_), ParentHandle(),
                           &StaticProc, reinterpret_cast<LPARAM>(this));
}

bool CDialog::Create() {
  return ::CreateDialogParamA(CWinApp::Instance(), MAKEINTRESOURCEA(resourceId_), ParentHandle(),
                              &StaticProc, reinterpret_cast<LPARAM>(this)) != nullptr;
}

void CDialog::DestroyWindow() {
  if (m_hWnd != nullptr) ::DestroyWindow(m_hWnd);
}

INT_PTR CALLBACK CDialog::StaticProc(HWND window, UINT msg, WPARAM w, LPARAM l) {
  CDialog* self;
  // Messages sent before WM_INITDIALOG find DWLP_USER still zero and get FALSE, which means
  // default handling.
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<CDialog*>(l);
    ::SetWindowLongPtrA(window, DWLP_USER, l);
    self->m_hWnd = window;
  } else {
    self = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(window, DWLP_USER));
  }
  if (self == nullptr) return FALSE;
  INT_PTR handled = self->DialogProc(msg, w, l);
  // Clearing both links after the last message stops later calls and the destructor from touching
  // a destroyed window.
  if (msg == WM_NCDESTROY) {
    ::SetWindowLongPtrA(window, DWLP_USER, 0);
    self->m_hWnd = nullptr;
  }
  return handled;
}

INT_PTR CDialog::DialogProc(UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_INITDIALOG) {
    // Controls missing from the resource are skipped because Attach fails for them; attaching
    // before OnInitDialog lets it use them.
    for (auto& [id, control] : bindings_) control->Attach(m_hWnd, id);
    return OnInitDialog();
  }
  LRESULT result = 0;
  // Unhandled messages return FALSE so the dialog manager does its own processing.
  if (!Dispatch(msg, w, l, result)) return FALSE;
  if (ReturnsDirectly(msg)) return static_cast<INT_PTR>(result);
  ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
  return TRUE;
}

bool CDialog::Dispatch(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
  auto handler = messages_.find(msg);
  // A message handler that returns false lets the built-in handling below still run.
  if (handler != messages_.end() && handler->second(w, l, result)) return true;

  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(w);
      const int code = HIWORD(w);
      auto command = commands_.find({id, code});
      if (command != commands_.end()) {
        command->second();
        return true;
      }
      // OK and Cancel reach OnOK and OnCancel only when no command handler is registered for that
      // id with code 0.
      if (id == IDOK && code == 0) {
        OnOK();
        return true;
      }
      if (id == IDCANCEL && code == 0) {
        OnCancel();
        return true;
      }
      return false;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      CControl* control = CControl::FromHandle(item->hwndItem);
      // Owner-draw requests for items without a bound control fall to default handling.
      return control != nullptr && control->OnReflect(msg, w, l, result);
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR: {
      // For these colour messages l is the control's window, which identifies the control object.
      CControl* control = CControl::FromHandle(reinterpret_cast<HWND>(l));
      return control != nullptr && control->OnReflect(msg, w, l, result);
    }
    default:
      return false;
  }
}

// --- CWinApp -----------------------------------------------------------------------------

CWinApp* CWinApp::current_ = nullptr;

CWinApp::CWinApp(HINSTANCE instance, const char* commandLine) : instance_(instance) {
  const char* text = commandLine != nullptr ? commandLine : "";
  // The terminator is copied too, so CommandLine can hand out a writable C string; a null command
  // line becomes an empty one.
  commandLine_.assign(text, text + std::strlen(text) + 1);
  current_ = this;
}

CWinApp::~CWinApp() {
  // Clears current_ only when it still points here, so destroying an older object leaves a newer
  // one current.
  if (current_ == this) current_ = nullptr;
}

HINSTANCE CWinApp::Instance() {
  // Without an application object, the executable's module handle is used.
  return current_ != nullptr ? current_->instance_ : ::GetModuleHandleA(nullptr);
}

HWND CWinApp::MainWindow() {
  return current_ != nullptr && current_->m_pMainWnd != nullptr ? current_->m_pMainWnd->m_hWnd
                                                                : nullptr;
}

bool CWinApp::InitFramework() { return instance_ != nullptr; }

int CWinApp::Run() {
  // The result of InitInstance is ignored and the exit code is always 0; clearing m_pMainWnd
  // afterwards makes MainWindow return null.
  InitInstance();
  m_pMainWnd = nullptr;
  return 0;
}
