#include "media/USBDlg.h"

#include <winioctl.h>

#include <cstdint>
#include <atomic>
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
constexpr char kSelectionGone[] =
    "The selected USB flash drive is no longer attached. Select the drive to use again.";
constexpr char kDriveChanged[] =
    "The selected USB flash drive was removed or replaced. Nothing was written to it.";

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

// The list entry and the identity of one physical drive, or false when the drive is not offered.
bool DescribeDrive(HANDLE drive, unsigned long number, char* entry, UsbDriveIdentity* identity) {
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
  identity->number = number;
  identity->capacity = capacity;
  identity->description = UsbDescription(pieces.vendor, pieces.product, pieces.revision);
  return true;
}

// Every USB flash drive attached, in the order the system names them.
std::vector<UsbListedDrive> ListUsbDrives() {
  std::vector<UsbListedDrive> drives;
  std::vector<char> names;
  try {
    names.assign(kDosNamesSize, '\0');
  } catch (const std::bad_alloc&) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    ReportLastError(ReportMode::Always, "Memory allocation", "Error");
    return drives;
  }
  if (Devices().QueryDosDevice(nullptr, names.data(), kDosNamesSize) == 0) {
    ShowSystemErrorVerbose("QueryDosDevice");
    return drives;
  }
  // The names stand one after the other, each with its terminator, the last one followed by an
  // empty one; the buffer's own last character is always a terminator.
  names.back() = '\0';
  for (const char* name = names.data(); *name != '\0'; name += std::strlen(name) + 1) {
    unsigned long number = 0;
    if (!PhysicalDriveNumber(name, &number)) continue;
    char path[64];
    FORMAT_BOUNDED(path, sizeof path, false, "\\\\.\\%s", name);
    HANDLE drive = Devices().Open(path, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (drive == INVALID_HANDLE_VALUE) continue;
    char entry[kUsbEntrySize];
    UsbListedDrive listed;
    if (DescribeDrive(drive, number, entry, &listed.identity)) {
      listed.entry = entry;
      drives.push_back(std::move(listed));
    }
    Devices().Close(drive);
  }
  return drives;
}

}  // namespace

// The list worker's record. Whoever of the worker and the dialog lets go of it second deletes
// it: the worker when it has posted the result, the dialog when it has taken the result or ends.
struct CUSBDlg::DriveScan {
  HWND owner = nullptr;
  unsigned generation = 0;  // told apart by this, not by the address, which may come again
  std::vector<UsbListedDrive> drives;
  std::atomic<bool> released{false};

  void Release() {
    if (released.exchange(true)) delete this;
  }
};

namespace {

DWORD WINAPI ScanThread(LPVOID raw) {
  auto* scan = static_cast<CUSBDlg::DriveScan*>(raw);
  scan->drives = ListUsbDrives();
  ::PostMessageA(scan->owner, UsbScanDone, scan->generation, reinterpret_cast<LPARAM>(scan));
  scan->Release();
  return 0;
}

}  // namespace

CUSBDlg::CUSBDlg(CWindow* parent) : CDialog(IDD_USB, parent) {
  Bind(IDC_USB_WARNING, warning_);
  OnMessage(WM_DEVICECHANGE, [this](WPARAM w, LPARAM, LRESULT& result) {
    // While the work runs the list stays as it is: the drive was taken at OK.
    if ((w == kDeviceArrival || w == kDeviceRemoveComplete) && !busy_) {
      CWaitCursor wait;
      ::Sleep(kRefreshDelayMs);
      StartScan();
    }
    result = TRUE;
    return true;
  });
  OnMessage(UsbScanDone, [this](WPARAM w, LPARAM l, LRESULT& result) {
    OnScanDone(static_cast<unsigned>(w), reinterpret_cast<DriveScan*>(l));
    result = 0;
    return true;
  });
  OnCommand(IDC_USB_DRIVES, CBN_SELCHANGE, [this] { OnSelectionChanged(); });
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
  OnMessage(CopyVerifying, [this](WPARAM, LPARAM, LRESULT& result) {
    if (progress_ && progress_->GetSafeHwnd() != nullptr) progress_->SetCaption(kVerifyingCaption);
    result = 0;
    return true;
  });
  OnMessage(CopyDone, [this](WPARAM w, LPARAM l, LRESULT& result) {
    OnCopyDone(w, l);
    result = 0;
    return true;
  });
}

CUSBDlg::~CUSBDlg() {
  if (scan_ != nullptr) scan_->Release();
  ReleaseDrive();
  delete tool_;
}

void CUSBDlg::StartScan() {
  if (scan_ != nullptr) scan_->Release();  // its answer is no longer wanted
  scan_ = new DriveScan;
  scan_->owner = m_hWnd;
  scan_->generation = ++generation_;
  const HANDLE thread = ::CreateThread(nullptr, 0, ScanThread, scan_, 0, nullptr);
  if (thread == nullptr) {  // list on this thread instead
    scan_->drives = ListUsbDrives();
    scan_->released = true;
    OnScanDone(generation_, scan_);
    return;
  }
  ::CloseHandle(thread);
}

void CUSBDlg::OnScanDone(unsigned generation, DriveScan* scan) {
  // An older list was given up (and deleted by its worker).
  if (scan_ == nullptr || generation != generation_ || scan != scan_) return;
  scan_ = nullptr;
  const bool first = !listed_;
  listed_ = true;
  if (busy_) {  // OK was pressed meanwhile: the list stays as it was
    scan->Release();
    return;
  }
  drives_ = std::move(scan->drives);
  scan->Release();

  HWND list = GetDlgItem(IDC_USB_DRIVES);
  ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
  int select = -1;
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    const LRESULT at =
        ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drives_[i].entry.c_str()));
    if (at >= 0) ::SendMessageA(list, CB_SETITEMDATA, at, static_cast<LPARAM>(i));
  }
  const int n = static_cast<int>(::SendMessageA(list, CB_GETCOUNT, 0, 0));
  if (first) {
    select = n > 0 ? 0 : -1;
  } else if (haveChosen_) {
    for (int at = 0; at < n && select < 0; ++at) {
      const auto i = static_cast<std::size_t>(::SendMessageA(list, CB_GETITEMDATA, at, 0));
      if (i < drives_.size() && drives_[i].identity == chosen_) select = at;
    }
  }
  ::SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
  const bool wasChosen = haveChosen_;
  haveChosen_ = SelectedDrive(&chosen_);
  EnableDlgItem(IDOK, haveChosen_);

  if (first && n == 0) {
    ::ShowWindow(m_hWnd, SW_HIDE);
    ::MessageBoxA(m_hWnd, kNoDrives, "Warning", MB_OK | MB_ICONINFORMATION);
    EndDialog(IDCANCEL);
  } else if (wasChosen && !haveChosen_) {
    ::MessageBoxA(m_hWnd, kSelectionGone, "Warning", MB_OK | MB_ICONINFORMATION);
  }
}

bool CUSBDlg::SelectedDrive(UsbDriveIdentity* identity) const {
  HWND list = GetDlgItem(IDC_USB_DRIVES);
  const LRESULT selected = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
  if (selected < 0) return false;
  const auto i = static_cast<std::size_t>(::SendMessageA(list, CB_GETITEMDATA, selected, 0));
  if (i >= drives_.size()) return false;
  *identity = drives_[i].identity;
  return true;
}

void CUSBDlg::OnSelectionChanged() {
  haveChosen_ = SelectedDrive(&chosen_);
  EnableDlgItem(IDOK, haveChosen_ && !busy_);
}

BOOL CUSBDlg::OnInitDialog() {
  warning_.SetTextStyle("", kWarningHeight, kWarningColour, controls::kBold | controls::kCentre);
  EnableDlgItem(IDOK, false);
  StartScan();
  // Most lists are ready at once: wait a moment for the first one, so that the dialog comes up
  // with it; a drive that is slow to become ready is waited for with the dialog open.
  CWaitCursor wait;
  const DWORD until = ::GetTickCount() + kFirstListWaitMs;
  MSG msg;
  while (!listed_ && static_cast<LONG>(until - ::GetTickCount()) > 0) {
    if (::PeekMessageA(&msg, m_hWnd, UsbScanDone, UsbScanDone, PM_REMOVE)) {
      OnScanDone(static_cast<unsigned>(msg.wParam), reinterpret_cast<DriveScan*>(msg.lParam));
    } else {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_POSTMESSAGE);
    }
  }
  return TRUE;
}

void CUSBDlg::SetBusy(bool busy) {
  busy_ = busy;
  EnableDlgItem(IDOK, !busy && haveChosen_);
  EnableDlgItem(IDCANCEL, !busy);
  EnableDlgItem(IDC_USB_DRIVES, !busy);
  if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE)) {
    ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (busy ? MF_GRAYED : MF_ENABLED));
  }
}

void CUSBDlg::OnCancel() {
  if (busy_) return;  // Esc and the close box wait for the work to end
  EndDialog(IDCANCEL);
}

bool CUSBDlg::StillTheChosenDrive() {
  char entry[kUsbEntrySize];
  UsbDriveIdentity now;
  if (DescribeDrive(drive_, diskNumber_, entry, &now) && now == chosen_) return true;
  ::MessageBoxA(m_hWnd, kDriveChanged, "Error", MB_OK | MB_ICONWARNING);
  return false;
}

void CUSBDlg::OnOK() {
  if (busy_) return;
  CWaitCursor wait;
  if (!SelectedDrive(&chosen_)) return;  // nothing picked: nothing is written
  haveChosen_ = true;
  SetBusy(true);
  diskNumber_ = static_cast<DWORD>(chosen_.number);

  char path[32];
  FORMAT_BOUNDED(path, sizeof path, false, "\\\\.\\PhysicalDrive%lu",
                 static_cast<unsigned long>(diskNumber_));
  drive_ = Devices().Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
  if (drive_ == INVALID_HANDLE_VALUE) {
    ReportLastError(ReportMode::Always, "Opening the USB flash drive", "Error");
    busy_ = false;
    EndDialog(IDOK);
    return;
  }
  // The number may now belong to another disk: the drive opened must be the one picked.
  if (!StillTheChosenDrive()) {
    ReleaseDrive();
    busy_ = false;
    EndDialog(IDOK);
    return;
  }
  uint32_t lastLba = 0;
  if (ReadCapacity(drive_, &lastLba) == 0) {
    ::MessageBoxA(m_hWnd, "Failed to get the size of the USB flash drive.", "Error",
                  MB_OK | MB_ICONWARNING);
    ReleaseDrive();
    busy_ = false;
    EndDialog(IDOK);
    return;
  }
  lastSector_ = lastLba;

  char version[kFirmwareVersionSize];
  ReadFirmwareVersion(version);
  if (!ToolArgumentAllowed(version)) {
    ReportRefusedToolArgument(m_hWnd, "firmware version in Version.txt");
    ReleaseDrive();
    busy_ = false;
    EndDialog(IDOK);
    return;
  }
  if (::GetTempFileNameA(".", "~ZN", 0, imagePath_) == 0) {
    ReportLastError(ReportMode::Always, "Create temporary filename", "Error");
    imagePath_[0] = '\0';
    ReleaseDrive();
    busy_ = false;
    EndDialog(IDOK);
    return;
  }
  if (lastSector_ > kFlashLastSectorLimit) {
    if (::MessageBoxA(m_hWnd, kTooLarge, "Warning", MB_YESNO | MB_ICONWARNING) != IDYES) {
      ReleaseDrive();
      busy_ = false;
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
    busy_ = false;
    EndDialog(IDOK);
  }
}

void CUSBDlg::OnImageToolDone(int code) {
  delete tool_;
  tool_ = nullptr;
  // The build took a while: the drive is checked once more right before the first write.
  if (code == 0 && StillTheChosenDrive() && StartCopy()) return;  // on to the copy's messages
  ReleaseDrive();
  busy_ = false;
  EndDialog(IDOK);
}

bool CUSBDlg::StartCopy() {
  // Every volume of the disk, not only the first letter: the system refuses writes into the
  // sectors of any volume that is still mounted.
  for (const std::string& volume : FindVolumesOfDisk(diskNumber_)) {
    const HANDLE handle = Devices().Open(volume.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle == INVALID_HANDLE_VALUE) {
      ReportLastError(ReportMode::VerboseOnly, "Opening a volume of the USB flash drive", "Error");
      continue;
    }
    volumes_.push_back(handle);
    lockedVolumes_.push_back(LockVolume(handle, true));
    DWORD returned = 0;
    if (!Devices().Control(handle, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned)) {
      ShowSystemErrorVerbose("Dismount");
    }
  }
  if (volumes_.empty()) driveLocked_ = LockVolume(drive_, true);
  const ULONGLONG capacity =
      DriveCapacity(static_cast<uint32_t>(lastSector_), kFlashSectorSize);
  copy_ = StartRawCopy(m_hWnd, drive_, imagePath_, capacity);
  return copy_ != nullptr;  // StartRawCopy has reported a failure
}

void CUSBDlg::ReleaseDrive() {
  // Only a lock that was taken is released: a drive left before the copy was never locked.
  for (std::size_t i = 0; i < volumes_.size(); ++i) {
    if (lockedVolumes_[i]) LockVolume(volumes_[i], false);
    if (!Devices().Close(volumes_[i])) {
      ReportLastError(ReportMode::VerboseOnly, "Close of the volume handle", "Error");
    }
  }
  volumes_.clear();
  lockedVolumes_.clear();
  if (driveLocked_) LockVolume(drive_, false);
  driveLocked_ = false;
  if (drive_ != INVALID_HANDLE_VALUE && !Devices().Close(drive_)) {
    ReportLastError(ReportMode::VerboseOnly, "Close of the device handle", "Error");
  }
  drive_ = INVALID_HANDLE_VALUE;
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
  UpdateDiskProperties(RefreshTarget());
  ReleaseDrive();
  busy_ = false;
  EndDialog(IDOK);
}
