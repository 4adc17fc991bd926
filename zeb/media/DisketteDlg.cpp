/*
 * CDisketteDlg lists removable drives that report a 3.5-inch 1.44 MB media type, and rebuilds the
 * list when a device arrives or is removed. On OK it keeps the drive letter and the number of
 * diskettes from the configuration. DoModalSet then runs one CDiskXDlg per diskette. For each
 * diskette, OK starts the image tool on a temporary file. ImageToolDone opens and locks the drive
 * and starts the copy thread. Progress messages show a progress window, and CopyDone either
 * retries after a media prompt or releases the drive and temporary file, reports the result and
 * ends the run.
 */
#include "media/DisketteDlg.h"

#include <shellapi.h>
#include <winioctl.h>

#include <cstdio>
#include <vector>

#include "common/Config.h"
#include "common/DeviceIo.h"
#include "common/Report.h"
#include "common/ToolCommand.h"
#include "common/Switches.h"
#include "controls/Layout.h"
#include "media/DiskIo.h"
#include "media/DisketteSet.h"
#include "media/ProgressDlg.h"
#include "res/resource.h"

namespace {

constexpr COLORREF kWarningColour = 0x0000FF;  // red
constexpr int kWarningHeight = 13;
// Room for 30 geometry records; the buffer size given to the query limits the reply to that many.
constexpr int kMediaTypeRecords = 30;
// Up to 4 opens with 500 ms before each retry: at most 1.5 s of waiting.
constexpr int kOpenAttempts = 4;
constexpr DWORD kOpenRetryMs = 500;
constexpr WPARAM kDeviceNotReady = ERROR_NOT_READY;  // 21
// The arrival and removal-complete events of WM_DEVICECHANGE.
constexpr WPARAM kDeviceArrival = 0x8000;
constexpr WPARAM kDeviceRemoveComplete = 0x8004;

// True when the drive takes 3.5-inch 1.44 MB diskettes with 512-byte sectors.
bool TakesHighDensityDiskettes(char letter) {
  // Index 4 is the place of the drive letter in "\\.\X:".
  char name[] = "\\\\.\\X:";
  name[4] = letter;
  HANDLE drive = Devices().Open(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (drive == INVALID_HANDLE_VALUE) return false;
  std::vector<DISK_GEOMETRY> types(kMediaTypeRecords);
  DWORD returned = 0;
  bool found = false;
  if (Devices().Control(drive, IOCTL_DISK_GET_MEDIA_TYPES, nullptr, 0, types.data(),
                        static_cast<DWORD>(types.size() * sizeof(DISK_GEOMETRY)), &returned)) {
    // The reply's byte count gives the number of records, bounded by the vector as well.
    const size_t n = returned / sizeof(DISK_GEOMETRY);
    for (size_t i = 0; i < n && i < types.size(); ++i) {
      if (types[i].MediaType == F3_1Pt44_512 && types[i].BytesPerSector == 512) found = true;
    }
  }
  // The drive is closed whether or not the query succeeded.
  Devices().Close(drive);
  return found;
}

}  // namespace

// --- drive selection -------------------------------------------------------------------------

CDisketteDlg::CDisketteDlg(CWindow* parent) : CDialog(IDD_DISKETTE, parent) {
  OnMessage(WM_DEVICECHANGE, [this](WPARAM w, LPARAM, LRESULT& result) {
    // Only arrival and removal rebuild the list; every event is still answered with TRUE.
    if (w == kDeviceArrival || w == kDeviceRemoveComplete) {
      HWND list = GetDlgItem(IDC_DISKETTE_DRIVES);
      const int selected = static_cast<int>(::SendMessageA(list, CB_GETCURSEL, 0, 0));
      const char letter =
          selected >= 0 ? static_cast<char>(::SendMessageA(list, CB_GETITEMDATA, selected, 0)) : 0;
      FillDriveList(selected, letter);
    }
    result = TRUE;
    return true;
  });
}

int CDisketteDlg::FillDriveList(int index, char letterToKeep) {
  CWaitCursor wait;
  HWND list = GetDlgItem(IDC_DISKETTE_DRIVES);
  ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
  const DWORD drives = Devices().LogicalDrives();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!(drives & (1u << (letter - 'A')))) continue;
    char root[] = "X:\\";
    root[0] = letter;
    if (Devices().DriveType(root) != DRIVE_REMOVABLE) continue;
    // Each removable drive is opened and queried here, which is why the list is built under a wait
    // cursor.
    if (!TakesHighDensityDiskettes(letter)) continue;
    SHFILEINFOA info{};
    char entry[MAX_PATH + 8];
    // An empty display name, or one starting with a space, falls back to the generic drive text.
    if (::SHGetFileInfoA(root, 0, &info, sizeof info, SHGFI_DISPLAYNAME) &&
        info.szDisplayName[0] != '\0' && info.szDisplayName[0] != ' ') {
      FORMAT_BOUNDED(entry, sizeof entry, false, "%s", info.szDisplayName);
    } else {
      FORMAT_BOUNDED(entry, sizeof entry, false, "Diskette Drive (%c:)", letter);
    }
    const LRESULT at = ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    // CB_ADDSTRING gives the item's place in the sorted list, or a negative value on failure; the
    // letter is attached only on success.
    if (at >= 0) ::SendMessageA(list, CB_SETITEMDATA, at, letter);
  }
  const int n = static_cast<int>(::SendMessageA(list, CB_GETCOUNT, 0, 0));
  EnableDlgItem(IDOK, n > 0);
  // The list is sorted: a drive that came or went moves the others, so the selected drive is
  // found again by its letter; the index serves only when that drive is gone.
  for (int at = 0; at < n && letterToKeep != 0; ++at) {
    if (static_cast<char>(::SendMessageA(list, CB_GETITEMDATA, at, 0)) == letterToKeep) index = at;
  }
  // For example, drives A and B are listed with B selected, and B is removed. B is not found, and
  // index 1 is out of range for one item, so A is selected.
  if (n > 0) ::SendMessageA(list, CB_SETCURSEL, index >= 0 && index < n ? index : 0, 0);
  return n;
}

BOOL CDisketteDlg::OnInitDialog() {
  // With no usable drive, the dialog ends with Cancel right after the warning.
  if (FillDriveList(0) == 0) {
    ::MessageBoxA(m_hWnd,
                  "No diskette drives were found. You must connect a drive before you can "
                  "continue with this option.",
                  "Warning", MB_OK | MB_ICONINFORMATION);
    EndDialog(IDCANCEL);
  }
  return TRUE;
}

void CDisketteDlg::OnOK() {
  HWND list = GetDlgItem(IDC_DISKETTE_DRIVES);
  const LRESULT selected = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
  if (selected < 0) return;
  letter_ = static_cast<char>(::SendMessageA(list, CB_GETITEMDATA, selected, 0));
  // 0 means the configuration has no [Disk1] header; the dialog then stays open.
  count_ = CountDiskettes(kConfigFile);
  if (count_ == 0) {
    ::MessageBoxA(m_hWnd,
                  "There is a problem with the zeb.cfg file. You may need to download the BIOS "
                  "package again.",
                  "Serious Error", MB_OK | MB_ICONERROR);
    return;
  }
  EndDialog(IDOK);
}

INT_PTR CDisketteDlg::DoModalSet() {
  const INT_PTR result = DoModal();
  if (result != IDOK) return result;
  // One CDiskXDlg serves the whole set; SetDiskette runs before each modal run so that
  // OnInitDialog shows the right number.
  CDiskXDlg diskette(parent_);
  diskette.SetDrive(letter_);
  for (unsigned number = 1; number <= count_; ++number) {
    diskette.SetDiskette(number, count_);
    // Any result other than OK ends the whole set as Cancel.
    if (diskette.DoModal() != IDOK) return IDCANCEL;
  }
  return IDOK;
}

// --- one diskette ----------------------------------------------------------------------------

CDiskXDlg::CDiskXDlg(CWindow* parent) : CDialog(IDD_DISKX, parent) {
  Bind(IDC_DISKX_WARNING, warning_);
  // These messages arrive from the image tool and copy threads.
  OnMessage(ImageToolDone, [this](WPARAM w, LPARAM, LRESULT& result) {
    OnImageToolDone(static_cast<int>(w));
    result = 0;
    return true;
  });
  OnMessage(CopyProgress, [this](WPARAM w, LPARAM, LRESULT& result) {
    OnCopyProgress(static_cast<int>(w));
    result = 0;
    return true;
  });
  OnMessage(CopyDone, [this](WPARAM w, LPARAM l, LRESULT& result) {
    OnCopyDone(w, l);
    result = 0;
    return true;
  });
  OnMessage(CopyVerifying, [this](WPARAM, LPARAM, LRESULT& result) {
    // When the comparison starts, the caption changes from copy to verify, while the same window
    // counts again from 0.
    if (progress_ && progress_->GetSafeHwnd() != nullptr) {
      char caption[35];
      FORMAT_BOUNDED(caption, sizeof caption, false, "%s - Diskette %u of %u", kVerifyingCaption,
                     number_, count_);
      progress_->SetCaption(caption);
    }
    result = 0;
    return true;
  });
}

CDiskXDlg::~CDiskXDlg() = default;

BOOL CDiskXDlg::OnInitDialog() {
  char text[128];
  FORMAT_BOUNDED(text, sizeof text, false, "Ready to create diskette %u of %u ...", number_, count_);
  SetDlgItemText(IDC_DISKX_HEADING, text);
  FORMAT_BOUNDED(text, sizeof text, false,
                 "Please insert a blank 1.44 MB diskette in the selected diskette drive (%c:), and "
                 "then click OK to continue.",
                 letter_);
  SetDlgItemText(IDC_DISKX_TEXT, text);
  // The warning control is restyled at each init in bold, centred red text.
  warning_.SetTextStyle("", kWarningHeight, kWarningColour, controls::kBold | controls::kCentre);
  return TRUE;
}

// Re-enables the buttons that OnOK disabled, then ends the run.
void CDiskXDlg::Finish(INT_PTR result) {
  EnableDlgItem(IDOK, true);
  EnableDlgItem(IDCANCEL, true);
  EndDialog(result);
}

void CDiskXDlg::OnOK() {
  CWaitCursor wait;
  // The buttons stay off while the tool and the copy run, so neither can be pressed again mid-run.
  EnableDlgItem(IDOK, false);
  EnableDlgItem(IDCANCEL, false);
  char version[kFirmwareVersionSize];
  ReadFirmwareVersion(version);
  // The version goes into the tool's command line, so a refused version ends the run before the
  // tool starts.
  if (!ToolArgumentAllowed(version)) {
    ReportRefusedToolArgument(m_hWnd, "firmware version in Version.txt");
    Finish(IDCANCEL);
    return;
  }
  // With a unique value of 0, GetTempFileNameA creates the file in the current folder; each
  // failure path below deletes it.
  if (::GetTempFileNameA(".", "~ZN", 0, imagePath_) == 0) {
    ReportLastError(ReportMode::Always, "Create temporary filename", "Error");
    Finish(IDCANCEL);
    return;
  }
  BuildDiskSetCommandLine(commandLine_, number_, version, imagePath_);
  // The tool runs on its own; its end arrives as ImageToolDone.
  tool_ = StartImageTool(m_hWnd, commandLine_);
  if (tool_ == nullptr) {
    ::DeleteFileA(imagePath_);
    Finish(IDCANCEL);
  }
}

void CDiskXDlg::OnImageToolDone(int code) {
  delete tool_;
  tool_ = nullptr;
  // A nonzero tool result discards the image and ends with Cancel.
  if (code != 0) {
    ::DeleteFileA(imagePath_);
    Finish(IDCANCEL);
    return;
  }
  char name[] = "\\\\.\\X:";
  name[4] = letter_;
  // The first attempt opens at once, and the second to fourth each wait 500 ms first.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0) ::Sleep(kOpenRetryMs);
    diskette_ = Devices().Open(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    if (diskette_ != INVALID_HANDLE_VALUE) break;
  }
  if (diskette_ == INVALID_HANDLE_VALUE) {
    ReportLastError(ReportMode::Always, "Open the diskette drive for writing", "Error");
    ::DeleteFileA(imagePath_);
    Finish(IDCANCEL);
    return;
  }
  // The lock's result is not checked; LockVolume reports a failure only in verbose mode.
  LockVolume(diskette_, true);
  // Reset for this copy; OnCopyProgress sets it once any block has been written.
  written_ = false;
  copy_ = StartRawCopy(m_hWnd, diskette_, imagePath_, kCapacity);
  if (copy_ == nullptr) {  // StartRawCopy has reported it
    // ReleaseDiskette unlocks and closes the drive, deletes the temporary image and frees the copy
    // parameters.
    ReleaseDiskette();
    Finish(IDCANCEL);
  }
}

void CDiskXDlg::ReleaseDiskette() {
  // Also called when the drive was never opened; the image and copy parameters are released either
  // way.
  if (diskette_ != INVALID_HANDLE_VALUE) {
    LockVolume(diskette_, false);
    if (!Devices().Close(diskette_)) {
      ReportLastError(ReportMode::VerboseOnly, "Close of the diskette handle", "Error");
    }
    diskette_ = INVALID_HANDLE_VALUE;
  }
  ::DeleteFileA(imagePath_);
  delete copy_;
  copy_ = nullptr;
}

void CDiskXDlg::OnCopyProgress(int percent) {
  // The progress window is made on the first progress message, and this dialog hides behind it. If
  // Create fails, percentages are ignored.
  if (!progress_) {
    progress_ = std::make_unique<CProgressDlg>(this);
    if (progress_->Create()) {
      ::ShowWindow(progress_->GetSafeHwnd(), SW_SHOW);
      progress_->SetTargetIcon(IDI_DISKETTE_TARGET);
      char caption[35];
      FORMAT_BOUNDED(caption, sizeof caption, false, "Copy Progress - Diskette %u of %u", number_,
                     count_);
      progress_->SetCaption(caption);
      ::ShowWindow(m_hWnd, SW_HIDE);
    }
  }
  if (progress_->GetSafeHwnd() != nullptr) progress_->SetPercent(percent);
  // The first message is always 0, before any write. The second, such as 2 for a diskette, shows
  // that a block has gone.
  if (percent > 0) written_ = true;
}

void CDiskXDlg::OnCopyDone(WPARAM code, LPARAM text) {
  if (HWND main = CWinApp::MainWindow()) ::SetForegroundWindow(main);
  if (progress_) {
    progress_->DestroyWindow();
    progress_.reset();
  }
  // Not ready before anything was written means no diskette is in the drive. On OK the copy
  // restarts on the same open, locked handle.
  if (code == kDeviceNotReady && !written_) {
    if (::MessageBoxA(m_hWnd, "Please insert media in the drive then press OK to continue.",
                      "Media not present", MB_OKCANCEL | MB_ICONWARNING) == IDOK) {
      delete copy_;
      Devices().Seek(diskette_, 0, FILE_BEGIN, nullptr);  // nothing was written: start again at 0
      copy_ = StartRawCopy(m_hWnd, diskette_, imagePath_, kCapacity);
      if (copy_ != nullptr) return;  // the diskette stays open and locked
      // A failed restart falls through with the system error and a text, to be reported below.
      code = ::GetLastError();
      text = reinterpret_cast<LPARAM>("Start copy failed");
    }
  }
  // Here the copy has ended or been abandoned, so the drive and temporary image are released.
  ReleaseDiskette();

  // Success is code 0 with no text, as RunRawCopy posts it; only the last diskette shows the set's
  // success message.
  if (code == 0 && text == 0) {
    if (number_ == count_) {
      ::MessageBoxA(m_hWnd, "The diskette set was successfully created.", "Success!",
                    MB_OK | MB_ICONINFORMATION);
    }
    Finish(IDOK);
    return;
  }
  EnableDlgItem(IDOK, true);
  EnableDlgItem(IDCANCEL, true);
  // The media prompt was cancelled: the code is still not-ready and nothing was written.
  if (code == kDeviceNotReady && !written_) {  // the media request was cancelled
    Finish(IDCANCEL);
    return;
  }
  // The dialog is shown again with its buttons on, so OK repeats this diskette with a new image.
  ReportCopyFailure(m_hWnd, code, text);
  ::ShowWindow(m_hWnd, SW_SHOW);
}
