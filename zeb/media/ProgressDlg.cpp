/*
 * Drives the copy progress window: it starts the looping animation, sets the bar's colour and
 * 0..100 range, updates the bar and percent text, and shows the target icon.
 */
#include "media/ProgressDlg.h"

#include <commctrl.h>

#include "common/Report.h"
#include "common/Switches.h"
#include "media/CopyEngine.h"
#include "controls/ClassicLook.h"
#include "res/resource.h"

namespace {

constexpr COLORREF kBarColour = 0x910000;  // dark blue
constexpr std::size_t kPercentTextSize = 5;  // "100%"

}  // namespace

CProgressDlg::CProgressDlg(CWindow* parent) : CDialog(IDD_PROGRESS, parent) {}

BOOL CProgressDlg::OnInitDialog() {
  const HWND animation = GetDlgItem(IDC_PROGRESS_ANIMATION);
  ::SendMessageA(animation, ACM_OPENA, 0,
                 reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(IDR_WORKING_AVI)));
  ::SendMessageA(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF));
  const HWND bar = GetDlgItem(IDC_PROGRESS_BAR);
  UseClassicLook(bar);
  ::SendMessageA(bar, PBM_SETBARCOLOR, 0, kBarColour);
  ::SendMessageA(bar, PBM_SETRANGE32, 0, 100);
  ::SetForegroundWindow(m_hWnd);
  return TRUE;
}

void CProgressDlg::SetPercent(int percent) {
  // Clamping keeps the value to at most three digits, so "100%" and its terminator fit in text.
  const int value = ClampPercent(percent);
  ::SendMessageA(GetDlgItem(IDC_PROGRESS_BAR), PBM_SETPOS, static_cast<WPARAM>(value), 0);
  char text[kPercentTextSize];
  FORMAT_BOUNDED(text, sizeof text, false, "%d%%", value);
  SetDlgItemText(IDC_PROGRESS_PERCENT, text);
}

void CProgressDlg::SetTargetIcon(UINT iconId) {
  const HICON icon = ::LoadIconA(CWinApp::Instance(), MAKEINTRESOURCEA(iconId));
  // A missing icon leaves the picture as it was; the error is shown only in verbose mode.
  if (icon == nullptr) {
    if (switches::verbose) {
      char text[kSystemErrorTextSize];
      FormatSystemError(::GetLastError(), "LoadIcon", text);
      ::MessageBoxA(m_hWnd, text, "Load target icon failed", MB_OK | MB_ICONWARNING);
    }
    return;
  }
  const HWND target = GetDlgItem(IDC_PROGRESS_TARGET);
  ::SendMessageA(target, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  ::InvalidateRect(target, nullptr, TRUE);
}
