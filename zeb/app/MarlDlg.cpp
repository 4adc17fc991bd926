/*
 * Runs the main window. The constructor binds the controls and registers the command and message
 * handlers. OnInitDialog fills the system menu, icons, caption, button pictures and version line.
 * Each option button, or Enter while one has the focus, opens its operation dialog modally through
 * StartOperation. readmeAvailable_ and versionKnown_ are set in OnInitDialog and later decide link
 * styles, whether the readme link reacts, and the cursor. firstPaint_ stops the administrator
 * notice after it has been shown once.
 */
#include "app/MarlDlg.h"

#include "app/AboutDlg.h"
#include "app/MarlApp.h"
#include "app/ReadMeDlg.h"
#include "common/Config.h"
#include "common/Report.h"
#include "diag/UPDlg.h"
#include "media/CDDlg.h"
#include "media/DisketteDlg.h"
#include "media/ImageDlg.h"
#include "media/USBDlg.h"
#include "res/resource.h"

namespace {

constexpr COLORREF kLinkBlue = 0xFF0000;
constexpr COLORREF kLinkGrey = 0x808080;
constexpr COLORREF kBlack = 0x000000;
constexpr int kLinkHeight = 15;
constexpr int kVersionHeight = 18;
constexpr std::size_t kVersionValueSize = 20;  // "OEM Ver" value: 19 characters
constexpr std::size_t kPackageNameSize = 128;
constexpr char kReadmeFile[] = "readme.txt";

// The option buttons in the order Enter asks them for the focus.
constexpr int kOptions[] = {IDC_USB, IDC_CD, IDC_DISKETTE, IDC_UPDATE, IDC_IMAGE};

constexpr char kAdminNotice[] =
    "You must be a member of the local administrators group to access the USB flash drive or "
    "built in CD burning features of this program.";

}  // namespace

CMarlDlg::CMarlDlg(CWindow* parent)
    : CDialog(IDD_MAIN, parent),
      appIcon_(::LoadIconA(CWinApp::Instance(), MAKEINTRESOURCEA(IDI_APP))),
      instanceMessage_(::RegisterWindowMessageA(kInstanceMessageName)) {
  Bind(IDC_README_LINK, readmeLink_);
  Bind(IDC_SUPPORTED_LINK, supportedLink_);
  Bind(IDC_VERSION, versionLine_);
  Bind(IDC_USB, usbButton_);
  Bind(IDC_CD, cdButton_);
  Bind(IDC_DISKETTE, disketteButton_);
  Bind(IDC_UPDATE, updateButton_);
  Bind(IDC_IMAGE, imageButton_);
  Bind(IDC_EXIT, exitButton_);

  // Each option gets its own lambda capturing its id, so one StartOperation serves all five
  // buttons.
  for (int id : kOptions) OnCommand(id, [this, id] { StartOperation(id); });
  OnCommand(IDC_EXIT, [this] { EndDialog(IDCANCEL); });
  OnCommand(IDC_README_LINK, [this] {
    if (readmeAvailable_) ShowReadme();
  });

  OnMessage(WM_PAINT, [this](WPARAM, LPARAM, LRESULT&) { return OnPaint(); });
  OnMessage(WM_SETCURSOR, [this](WPARAM, LPARAM, LRESULT& result) { return OnSetCursor(result); });
  OnMessage(WM_SYSCOMMAND, [this](WPARAM w, LPARAM, LRESULT&) { return OnSysCommand(w); });
  OnMessage(WM_QUERYDRAGICON, [this](WPARAM, LPARAM, LRESULT& result) {
    result = reinterpret_cast<LRESULT>(appIcon_);
    return true;
  });
  // A second instance recognises this dialog by the answer.
  OnMessage(instanceMessage_, [this](WPARAM, LPARAM, LRESULT& result) {
    result = instanceMessage_;
    return true;
  });
}

BOOL CMarlDlg::OnInitDialog() {
  CWaitCursor wait;

  // System menu, version and readme.
  HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE);
  ::AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
  char version[kVersionValueSize] = "";
  // When the lookup fails, version stays empty and versionKnown_ false; the flag later picks the
  // version line text and the supported link's style.
  versionKnown_ = ConfigLookup(kVersionFile, nullptr, "OEM Ver", true, version, sizeof version);
  // Looked up relative to the current directory, which the application object moved to the
  // program's folder before this dialog runs.
  if (::GetFileAttributesA(kReadmeFile) != INVALID_FILE_ATTRIBUTES) {
    ::AppendMenuA(systemMenu, MF_STRING, IDM_VIEWREADME, "&View Readme...");
    readmeLink_.SetTextStyle("", kLinkHeight, kLinkBlue, controls::kCentre | controls::kUnderline);
    readmeAvailable_ = true;
  } else {
    readmeLink_.SetTextStyle("", kLinkHeight, kLinkGrey, controls::kCentre);
    readmeAvailable_ = false;
  }
  ::AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, "&About ZEB...");

  Send(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon_));
  Send(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(appIcon_));

  char package[kPackageNameSize] = "";
  if (ConfigLookup(kConfigFile, nullptr, "Package", false, package, sizeof package)) {
    SetWindowText(package);
  }

  const struct {
    FooButton* button;
    UINT picture;
  } pictures[] = {
      {&usbButton_, IDB_USB},         {&cdButton_, IDB_CD},       {&disketteButton_, IDB_DISKETTE},
      {&updateButton_, IDB_PARTITION}, {&imageButton_, IDB_IMAGE}, {&exitButton_, IDB_EXIT},
  };
  // The same three settings go to all six buttons, exit included.
  for (const auto& p : pictures) {
    p.button->SetBitmap(p.picture, RGB(255, 0, 255));
    p.button->SetFocusStyle(FooButton::FocusStyle::Rectangle);
    p.button->SetGradient(true);
  }

  char versionLine[128];
  if (versionKnown_) {
    // An "OEM Ver" of A12 gives "BIOS Version A12". At most 19 value characters plus 13 of prefix
    // fit well inside the 128-byte line.
    FORMAT_BOUNDED(versionLine, sizeof versionLine, false, "BIOS Version %s", version);
    supportedLink_.SetTextStyle("", kLinkHeight, kLinkBlue, controls::kCentre | controls::kUnderline);
  } else {
    FORMAT_BOUNDED(versionLine, sizeof versionLine, false, "BIOS Version Unknown");
    supportedLink_.SetTextStyle("", kLinkHeight, kLinkGrey, controls::kCentre);
  }
  SetDlgItemText(IDC_VERSION, versionLine);
  versionLine_.SetTextStyle("", kVersionHeight, kBlack, controls::kBold | controls::kCentre);

  ::SetFocus(GetDlgItem(IDC_EXIT));
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  return FALSE;  // the focus was set by hand
}

// Enter: owner-drawn buttons never see it as a click, so start the focused option, if any.
void CMarlDlg::OnOK() {
  // Searched in kOptions order; the first button whose state has BST_FOCUS is started. If none has
  // it, for example when Exit is focused, Enter closes the dialog with IDOK.
  for (int id : kOptions) {
    HWND button = GetDlgItem(id);
    if (button != nullptr && (::SendMessageA(button, BM_GETSTATE, 0, 0) & BST_FOCUS)) {
      StartOperation(id);
      return;
    }
  }
  EndDialog(IDOK);
}

// Each operation runs its own modal dialog on this thread; the result is not used here.
void CMarlDlg::StartOperation(int buttonId) {
  // An unknown id falls to default and opens nothing. Each dialog lives on the stack for its modal
  // loop, and the diskette dialog runs through DoModalSet instead of DoModal.
  switch (buttonId) {
    default:
      break;
    case IDC_USB: {  // USB flash drive installer (resource 105)
      CUSBDlg dialog(this);
      dialog.DoModal();
      break;
    }
    case IDC_CD: {  // bootable CD or ISO image (resource 109)
      CCDDlg dialog(this);
      dialog.DoModal();
      break;
    }
    case IDC_IMAGE: {  // hard drive or diskette image file (resource 106)
      CImageDlg dialog(this);
      dialog.DoModal();
      break;
    }
    case IDC_DISKETTE: {  // diskette set (resource 107)
      CDisketteDlg dialog(this);
      dialog.DoModalSet();
      break;
    }
    case IDC_UPDATE: {  // diagnostic partition update (resource 144)
      CUPDlg dialog(this);
      dialog.DoModal();
      break;
    }
  }
}

void CMarlDlg::ShowReadme() {
  CReadMeDlg dialog(this);
  dialog.DoModal();
}

void CMarlDlg::ShowAbout() {
  CAboutDlg dialog(this);
  dialog.DoModal();
}

bool CMarlDlg::OnPaint() {
  if (::IsIconic(m_hWnd)) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    Send(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // Centres the icon; the + 1 rounds an odd remainder up, so 33 spare pixels give x = 17.
    const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(dc, x, y, appIcon_);
    ::EndPaint(m_hWnd, &ps);
    return true;
  }
  // While a non-administrator has not yet been told, the USB and update options are disabled. The
  // default handler paints the dialog first so the notice appears over a drawn window, then
  // firstPaint_ is cleared so the box is not shown again. For an administrator the check runs on
  // each ordinary paint.
  if (firstPaint_ && !IsUserAdministrator()) {
    EnableDlgItem(IDC_USB, false);
    EnableDlgItem(IDC_UPDATE, false);
    Default(WM_PAINT, 0, 0);
    ::MessageBoxA(m_hWnd, kAdminNotice, "Notice", MB_OK | MB_ICONINFORMATION);
    firstPaint_ = false;
    return true;
  }
  return false;
}

bool CMarlDlg::OnSetCursor(LRESULT& result) {
  // The hand shows only over the readme link while the readme exists. Result TRUE tells Windows
  // the cursor has been set, so everywhere else gets the arrow.
  const bool overLink = readmeLink_.IsHovering() && readmeAvailable_;
  ::SetCursor(::LoadCursor(nullptr, overLink ? IDC_HAND : IDC_ARROW));
  result = TRUE;
  return true;
}

bool CMarlDlg::OnSysCommand(WPARAM command) {
  // The system uses the low four bits of a WM_SYSCOMMAND value, so they are masked off before
  // comparing. Unmatched commands return false and get default handling.
  switch (command & 0xFFF0) {
    case IDM_ABOUTBOX:
      ShowAbout();
      return true;
    case IDM_VIEWREADME:
      ShowReadme();
      return true;
    default:
      return false;
  }
}
