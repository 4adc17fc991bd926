/*
 * Runs the burn dialog. OnInitDialog fills the drive list through EnumerateCdWriters, and OnOK
 * starts BurnThread on a new thread with a heap BurnThreadParams whose owner is this window. The
 * worker reports back through BurnStatus and BurnDone, which the constructor routes to OnStatus
 * and OnDone on the dialog's thread. burning_ stays true from the start until OnDone and makes OK
 * and Cancel do nothing meanwhile. OnDone frees the parameters, closes the device the worker
 * opened, deletes the image file and ends the dialog.
 */
#include "cd/BurnCD.h"

#include <commctrl.h>

#include <new>

#include "res/resource.h"
#include "common/DeviceIo.h"
#include "common/Report.h"
#include "controls/ClassicLook.h"
#include "controls/Layout.h"

namespace {

constexpr COLORREF kBarColour = 0x910000;      // dark blue
constexpr COLORREF kWarningColour = 0x0000FF;  // red
constexpr int kWarningHeight = 13;
constexpr std::size_t kPercentTextSize = 9;

DWORD WINAPI BurnThreadProc(LPVOID params) {
  return BurnThread(static_cast<BurnThreadParams*>(params));
}

}  // namespace

CBurnCD::CBurnCD(CWindow* parent) : CDialog(IDD_BURN_CD, parent) {
  Bind(IDC_BURN_WARNING, warning_);
  OnMessage(BurnStatus, [this](WPARAM w, LPARAM l, LRESULT& result) {
    OnStatus(w, l);
    result = 0;
    return true;
  });
  OnMessage(BurnDone, [this](WPARAM, LPARAM, LRESULT& result) {
    OnDone();
    result = 0;
    return true;
  });
}

void CBurnCD::AddWriter(void* dialog, const char* entry) {
  const HWND list = static_cast<CBurnCD*>(dialog)->GetDlgItem(IDC_BURN_DRIVES);
  const LRESULT index = ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  // entry[1] is stored as the item's data, and OnOK reads it back as driveLetter.
  if (index >= 0) ::SendMessageA(list, CB_SETITEMDATA, index, static_cast<LPARAM>(entry[1]));
}

BOOL CBurnCD::OnInitDialog() {
  CWaitCursor wait;
  warning_.SetTextStyle("", kWarningHeight, kWarningColour, controls::kBold);
  UseClassicLook(GetDlgItem(IDC_BURN_PROGRESS));
  ::SendMessageA(GetDlgItem(IDC_BURN_PROGRESS), PBM_SETBARCOLOR, 0, kBarColour);
  // With no writer the dialog is ended here; TRUE still lets the dialog manager set the default
  // focus.
  if (EnumerateCdWriters(AddWriter, this) == 0) {
    ::MessageBoxA(m_hWnd, "No CD writers were found. Cannot continue with this option.",
                  "Serious Error", MB_OK | MB_ICONERROR);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  ::SendMessageA(GetDlgItem(IDC_BURN_DRIVES), CB_SETCURSEL, 0, 0);
  return TRUE;
}

void CBurnCD::OnOK() {
  if (burning_) return;
  CWaitCursor wait;
  EnableDlgItem(IDOK, false);
  EnableDlgItem(IDCANCEL, false);
  const HWND animation = GetDlgItem(IDC_BURN_ANIMATION);
  ::SendMessageA(animation, ACM_OPENA, 0,
                 reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(IDR_WORKING_AVI)));
  ::SendMessageA(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF));
  SetDlgItemText(IDC_BURN_STATUS, " Starting operation...");
  const HWND bar = GetDlgItem(IDC_BURN_PROGRESS);
  ::SendMessageA(bar, PBM_SETRANGE32, 0, 100);
  ::SendMessageA(bar, PBM_SETPOS, 0, 0);
  SetDlgItemText(IDC_BURN_PERCENT, "0%");

  params_ = new (std::nothrow) BurnThreadParams{};
  if (!params_) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    ReportLastError(ReportMode::Always, "Copy parameter memory allocation", "Error");
    EndDialog(IDOK);
    return;
  }
  const HWND list = GetDlgItem(IDC_BURN_DRIVES);
  const LRESULT selected = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
  params_->owner = m_hWnd;
  params_->device = nullptr;
  params_->driveLetter = static_cast<char>(::SendMessageA(list, CB_GETITEMDATA, selected, 0));
  // A pointer into imagePath_, so the string must stay unchanged until OnDone.
  params_->imagePath = imagePath_.c_str();
  burning_ = true;
  const HANDLE thread = ::CreateThread(nullptr, 0, BurnThreadProc, params_, 0, nullptr);
  if (!thread) {
    const DWORD error = ::GetLastError();
    delete params_;
    params_ = nullptr;
    ::SetLastError(error);
    ReportLastError(ReportMode::Always, "Start copy", "Error");
    // When no thread started, OnDone is called directly, clearing burning_ and ending the dialog
    // as a finished burn would. The error code was saved and restored because delete can change
    // it.
    OnDone();
    return;
  }
  ::CloseHandle(thread);
}

void CBurnCD::OnCancel() {
  if (burning_) return;  // the dialog stays until the worker is done
  EndDialog(IDCANCEL);
}

void CBurnCD::OnStatus(WPARAM percent, LPARAM text) {
  if (text) SetDlgItemText(IDC_BURN_STATUS, reinterpret_cast<const char*>(text));
  int value = static_cast<int>(percent);
  // Zero means unchanged, and values above 100 are clamped, so 130 shows as 100%.
  if (value > 0) {
    if (value > 100) value = 100;
    ::SendMessageA(GetDlgItem(IDC_BURN_PROGRESS), PBM_SETPOS, value, 0);
    char shown[kPercentTextSize];
    FORMAT_BOUNDED(shown, sizeof shown, false, "%d%%", value);
    SetDlgItemText(IDC_BURN_PERCENT, shown);
  }
}

void CBurnCD::OnDone() {
  if (params_) {
    if (params_->device) Devices().Close(static_cast<HANDLE>(params_->device));
    delete params_;
    params_ = nullptr;
  }
  // The image is deleted whether the burn succeeded, failed or never started.
  if (!imagePath_.empty()) ::DeleteFileA(imagePath_.c_str());
  burning_ = false;
  EndDialog(IDOK);
}
