#include "media/USBDlg.h"

#include <winioctl.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "cd/io.h"
#include "common/DeviceIo.h"
#include "common/Report.h"
#include "common/Switches.h"
#include "common/ToolCommand.h"
#include "controls/Layout.h"
#include "media/DiskIo.h"
#include "media/ProgressDlg.h"
#include "media/UsbDrive.h"
#include "res/resource.h"

namespace {

constexpr COLORREF kWarningColour = 0x0000FF;  // red
constexpr int kWarningHeight = 13;
constexpr DWORD kDosNamesSize = 32768;
constexpr DWORD kDescriptorSize = 168;
constexpr std::size_t kVolumeTextSize = 16;
constexpr DWORD kRefreshDelayMs = 250;
constexpr WPARAM kDeviceArrival = 0x8000;
constexpr WPARAM kDeviceRemoveComplete = 0x8004;
constexpr UCHAR kDirectAccessDevice = 0;

constexpr char kNoDrives[] =
    "No suitable USB flash drives were found. You must connect a supported USB flash drive to "
    "one of your USB ports before you can continue with this option.";
constexpr char kTooLarge[] =
    "The selected flash drive is too large for a single FAT 16 partition. Only a portion of the "
    "drive will be usable after it is formatted by this utility. The full capacity of the drive "
    "can be restored later by reformatting with another utility. Would you like to continue?";
constexpr char kSuccess[] = "The BIOS Update were successfully installed on the USB flash drive.";

// A text of the storage descriptor, or null when it has none or it lies outside what came back.
const char* DescriptorText(const std::vector<char>& buffer, DWORD offset) {
  if (offset == 0 || offset >= kDescriptorSize) return nullptr;
  return buffer.data() + offset;  // the buffer holds a terminator after kDescriptorSize bytes
}

void ShowSystemErrorVerbose(const char* what) {
  if (!switches::verbose) return;
  const DWORD code = ::GetLastError();
  char text[kSystemErrorTextSize];
  FormatSystemError(code, what, text);
  ::MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONWARNING);
}

// The list entry of one physical drive, or false when the drive is not offered.
bool DescribeDrive(HANDLE drive, unsigned long number, char* entry) {
  std::vector<char> buffer(kDescriptorSize + 1, '\0');
  auto* header = reinterpret_cast<STORAGE_DESCRIPTOR_HEADER*>(buffer.data());
  header->Size = kDescriptorSize;
  if (!QueryStorageDescriptor(drive, header)) return false;
  const auto* desc = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
  if (desc->BusType != BusTypeUsb || desc->DeviceType != kDirectAccessDevice ||
      !desc->RemovableMedia) {
    return false;
  }
  WaitUnitReady(drive);
  uint32_t lastLba = 0;
  const uint64_t capacity = ReadCapacity(drive, &lastLba);
  if (capacity == 0 || !UsbSizeAllowed(capacity)) return false;

  UsbEntryPieces pieces;
  char volume[kVolumePathSize];
  char label[kVolumeTextSize] = "";
  char fileSystem[kVolumeTextSize] = "";
  if (FindVolumeOfDisk(number, volume)) {
    pieces.letter = volume[4];
    char root[kVolumePathSize + 1];
    std::memcpy(root, volume, kVolumePathSize);
    std::strcat(root, "\\");
    if (Devices().VolumeInformation(root, label, sizeof label, nullptr, nullptr, nullptr,
                                    fileSystem, sizeof fileSystem)) {
      pieces.label = label;
      pieces.fileSystem = fileSystem;
    } else {
      ShowSystemErrorVerbose("GetVolumeInfo");
    }
  }
  pieces.capacity = capacity;
  pieces.vendor = DescriptorText(buffer, desc->VendorIdOffset);
  pieces.product = DescriptorText(buffer, desc->ProductIdOffset);
  pieces.revision = DescriptorText(buffer, desc->ProductRevisionOffset);
  BuildUsbEntryText(pieces, entry);
  return true;
}

}  // namespace

CUSBDlg::CUSBDlg(CWindow* parent) : CDialog(IDD_USB, parent) {
  Bind(IDC_USB_WARNING, warning_);
  OnMessage(WM_DEVICECHANGE, [this](WPARAM w, LPARAM, LRESULT& result) {
    if (w == kDeviceArrival || w == kDeviceRemoveComplete) {
      CWaitCursor wait;
      ::Sleep(kRefreshDelayMs);
      const int selected =
          static_cast<int>(::SendDlgItemMessageA(m_hWnd, IDC_USB_DRIVES, CB_GETCURSEL, 0, 0));
      FillDriveList(selected);
    }
    result = TRUE;
    return true;
  });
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
}

CUSBDlg::~CUSBDlg() = default;

int CUSBDlg::FillDriveList(int index) {
  CWaitCursor wait;
  HWND list = GetDlgItem(IDC_USB_DRIVES);
  ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
  std::vector<char> names;
  try {
    names.assign(kDosNamesSize, '\0');
  } catch (const std::bad_alloc&) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    ReportLastError(ReportMode::Always, "Memory allocation", "Error");
  }
  if (!names.empty() && Devices().QueryDosDevice(nullptr, names.data(), kDosNamesSize) == 0) {
    ShowSystemErrorVerbose("QueryDosDevice");
    names.clear();
  }
  // The names stand one after the other, each with its terminator, the last one followed by an
  // empty one; the buffer's own last character is always a terminator.
  if (!names.empty()) names.back() = '\0';
  for (const char* name = names.data(); !names.empty() && *name != '\0';
       name += std::strlen(name) + 1) {
    unsigned long number = 0;
    if (!PhysicalDriveNumber(name, &number)) continue;
    char path[64];
    FORMAT_BOUNDED(path, sizeof path, false, "\\\\.\\%s", name);
    HANDLE drive = Devices().Open(path, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (drive == INVALID_HANDLE_VALUE) continue;
    char entry[kUsbEntrySize];
    if (DescribeDrive(drive, number, entry)) {
      const LRESULT at = ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
      if (at >= 0) ::SendMessageA(list, CB_SETITEMDATA, at, static_cast<LPARAM>(number));
    }
    Devices().Close(drive);
  }
  const int n = static_cast<int>(::SendMessageA(list, CB_GETCOUNT, 0, 0));
  EnableDlgItem(IDOK, n > 0);
  if (n > 0) ::SendMessageA(list, CB_SETCURSEL, index >= 0 && index < n ? index : 0, 0);
  return n;
}

BOOL CUSBDlg::OnInitDialog() {
  warning_.SetTextStyle("", kWarningHeight, kWarningColour, controls::kBold | controls::kCentre);
  if (FillDriveList(0) == 0) {
    ::MessageBoxA(m_hWnd, kNoDrives, "Warning", MB_OK | MB_ICONINFORMATION);
    EndDialog(IDCANCEL);
  }
  return TRUE;
}

void CUSBDlg::OnOK() {
  CWaitCursor wait;
  HWND list = GetDlgItem(IDC_USB_DRIVES);
  const LRESULT selected = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
  if (selected < 0) return;  // nothing picked: nothing is written
  EnableDlgItem(IDOK, false);
  EnableDlgItem(IDCANCEL, false);
  diskNumber_ = static_cast<DWORD>(::SendMessageA(list, CB_GETITEMDATA, selected, 0));

  char path[32];
  FORMAT_BOUNDED(path, sizeof path, false, "\\\\.\\PhysicalDrive%lu",
                 static_cast<unsigned long>(diskNumber_));
  drive_ = Devices().Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
  if (drive_ == INVALID_HANDLE_VALUE) {
    ReportLastError(ReportMode::Always, "Opening the USB flash drive", "Error");
    EndDialog(IDOK);
    return;
  }
  uint32_t lastLba = 0;
  if (ReadCapacity(drive_, &lastLba) == 0) {
    ::MessageBoxA(m_hWnd, "Failed to get the size of the USB flash drive.", "Error",
                  MB_OK | MB_ICONWARNING);
    ReleaseDrive();
    EndDialog(IDOK);
    return;
  }
  lastSector_ = lastLba;

  char version[kFirmwareVersionSize];
  ReadFirmwareVersion(version);
  if (::GetTempFileNameA(".", "~ZN", 0, imagePath_) == 0) {
    ReportLastError(ReportMode::Always, "Create temporary filename", "Error");
    imagePath_[0] = '\0';
    ReleaseDrive();
    EndDialog(IDOK);
    return;
  }
  if (lastSector_ > kFlashLastSectorLimit) {
    if (::MessageBoxA(m_hWnd, kTooLarge, "Warning", MB_YESNO | MB_ICONWARNING) != IDYES) {
      ReleaseDrive();
      EndDialog(IDOK);
      return;
    }
    lastSector_ = kFlashLastSectorLimit;
  }
  BuildFlashCommandLine(commandLine_, version, lastSector_ + 1, imagePath_);
  if (switches::verbose) ::MessageBoxA(m_hWnd, commandLine_, "Verbose", MB_OK | MB_ICONWARNING);
  tool_ = StartImageTool(m_hWnd, commandLine_);
  if (tool_ == nullptr) {  // StartImageTool has reported it
    ReleaseDrive();
    EndDialog(IDOK);
  }
}

void CUSBDlg::OnImageToolDone(int code) {
  delete tool_;
  tool_ = nullptr;
  if (code == 0 && StartCopy()) return;  // on to the copy's messages
  ReleaseDrive();
  EndDialog(IDOK);
}

bool CUSBDlg::StartCopy() {
  char volume[kVolumePathSize];
  if (FindVolumeOfDisk(diskNumber_, volume)) {
    volume_ = Devices().Open(volume, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
  }
  if (volume_ != INVALID_HANDLE_VALUE) {
    locked_ = LockVolume(volume_, true);
    DWORD returned = 0;
    if (!Devices().Control(volume_, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned)) {
      ShowSystemErrorVerbose("Dismount");
    }
  } else {
    locked_ = LockVolume(drive_, true);
  }
  const ULONGLONG capacity =
      DriveCapacity(static_cast<uint32_t>(lastSector_), kFlashSectorSize);
  copy_ = StartRawCopy(m_hWnd, drive_, imagePath_, capacity);
  return copy_ != nullptr;  // StartRawCopy has reported a failure
}

void CUSBDlg::ReleaseDrive() {
  // Only a lock that was taken is released: a drive left before the copy was never locked.
  if (locked_) LockVolume(LockTarget(), false);
  locked_ = false;
  if (volume_ != INVALID_HANDLE_VALUE && !Devices().Close(volume_)) {
    ReportLastError(ReportMode::VerboseOnly, "Close of the volume handle", "Error");
  }
  if (drive_ != INVALID_HANDLE_VALUE && !Devices().Close(drive_)) {
    ReportLastError(ReportMode::VerboseOnly, "Close of the device handle", "Error");
  }
  volume_ = drive_ = INVALID_HANDLE_VALUE;
  delete copy_;
  copy_ = nullptr;
  if (imagePath_[0] != '\0') ::DeleteFileA(imagePath_);
  imagePath_[0] = '\0';
}

void CUSBDlg::OnCopyProgress(int percent) {
  if (!progress_) {
    progress_ = std::make_unique<CProgressDlg>(this);
    if (progress_->Create()) {
      ::ShowWindow(progress_->GetSafeHwnd(), SW_SHOW);
      progress_->SetTargetIcon(IDI_USB_TARGET);
      ::ShowWindow(m_hWnd, SW_HIDE);
    } else {
      ReportLastError(ReportMode::Always, "Progress dialog memory allocation", "Error");
    }
  }
  if (progress_->GetSafeHwnd() != nullptr) progress_->SetPercent(percent);
}

void CUSBDlg::OnCopyDone(WPARAM code, LPARAM text) {
  if (imagePath_[0] != '\0') ::DeleteFileA(imagePath_);
  imagePath_[0] = '\0';
  if (HWND main = CWinApp::MainWindow()) ::SetForegroundWindow(main);
  if (progress_) {
    progress_->DestroyWindow();
    progress_.reset();
  }
  delete copy_;
  copy_ = nullptr;

  if (code == 0 && text == 0) {
    ::MessageBoxA(m_hWnd, kSuccess, "Success!", MB_OK | MB_ICONINFORMATION);
  } else {
    ReportCopyFailure(m_hWnd, code, text);
  }
  UpdateDiskProperties(LockTarget());
  ReleaseDrive();
  EndDialog(IDOK);
}
