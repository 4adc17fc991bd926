// The CD layers' host on Windows: commands go to the drive through
// IOCTL_SCSI_PASS_THROUGH_DIRECT on the device-access interface, the user is
// asked with message boxes, and the burn worker posts to its dialog.
#include <windows.h>
#include <ntddscsi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>

#include "cd/BurnCD.h"
#include "cd/CdHost.h"
#include "common/DeviceIo.h"
#include "common/Report.h"
#include "common/Switches.h"
#include "media/DiskIo.h"

namespace {

// The pass-through record: the system's direct pass-through structure for
// this process size, then the sense area. Input and output buffer of the
// control call alike.
struct ScsiPassThroughRecord {
  // The system's direct pass-through structure. Its DataBuffer points at the caller's own buffer,
  // so only this header and the sense bytes travel in the control call.
  SCSI_PASS_THROUGH_DIRECT spt;
  // Padding that puts the sense bytes at offset 48 on 32-bit builds, four bytes past the 44-byte
  // structure.
  ULONG alignment;
  UCHAR sense[kSenseLength];
};

#ifndef _WIN64
// On 32-bit builds the record is 44 + 4 + 32 = 80 bytes, and these offsets are checked so the
// layout the driver reads is fixed at compile time.
static_assert(sizeof(ScsiPassThroughRecord) == 80, "pass-through record is 80 bytes");
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44, "Length is 44");
static_assert(offsetof(ScsiPassThroughRecord, sense) == 48, "sense follows at 48");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn) == 8);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == 16);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 20);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 24);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28);
#endif

class Win32CdHost final : public CdHost {
 public:
  // Copies the request into a zeroed record and sends it as both input and output of one control
  // call. On success it copies the SCSI status, the length actually moved and the sense bytes back
  // into r. Whether the command itself worked is left to the caller, who reads scsiStatus.
  unsigned PassThrough(DevHandle device, ScsiRequest& r) override {
    ScsiPassThroughRecord record;
    std::memset(&record, 0, sizeof record);
    record.spt.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    record.spt.CdbLength = r.cdbLength;
    record.spt.SenseInfoLength = kSenseLength;
    // The direction values 0, 1 and 2 match the system's data-out, data-in and unspecified codes,
    // so a plain cast is enough.
    record.spt.DataIn = static_cast<UCHAR>(r.direction);
    record.spt.DataTransferLength = r.transferLength;
    record.spt.TimeOutValue = r.timeoutSeconds;
    record.spt.DataBuffer = r.data;
    // The sense area lies inside the same record, so sense data written by the driver lands in the
    // output buffer and is copied out below.
    record.spt.SenseInfoOffset = offsetof(ScsiPassThroughRecord, sense);
    // All sixteen command bytes are copied; bytes past cdbLength are zero because the builders
    // clear the request.
    std::memcpy(record.spt.Cdb, r.cdb, sizeof record.spt.Cdb);

    DWORD returned = 0;
    if (!Devices().Control(static_cast<HANDLE>(device), IOCTL_SCSI_PASS_THROUGH_DIRECT, &record,
                           sizeof record, &record, sizeof record, &returned)) {
      const DWORD error = ::GetLastError();
      // A zero would read as success to callers, so a failed call that left no error code reports
      // ERROR_GEN_FAILURE instead.
      return error ? error : ERROR_GEN_FAILURE;
    }
    r.scsiStatus = record.spt.ScsiStatus;
    // On return this is the number of bytes actually transferred, which can be less than asked.
    r.transferLength = record.spt.DataTransferLength;
    std::memcpy(r.sense, record.sense, sizeof r.sense);
    return 0;
  }

  bool Verbose() const override { return switches::verbose; }

  int Box(void* owner, const char* text, const char* caption, unsigned type) override {
    // Any answer but OK counts as cancel, including a box that could not be shown.
    return ::MessageBoxA(static_cast<HWND>(owner), text, caption, type) == IDOK ? kAnswerOk
                                                                                : kAnswerCancel;
  }

  void ShowSystemError(void* owner, unsigned code, const char* what, const char* caption) override {
    char text[kSystemErrorTextSize];
    FormatSystemError(code, what, text);
    ::MessageBoxA(static_cast<HWND>(owner), text, caption, MB_OK | MB_ICONWARNING);
  }

  void ReportLastError(void* owner, const char* what, const char* caption) override {
    const DWORD code = ::GetLastError();
    // Nothing is shown when no error code is set.
    if (code != 0) ShowSystemError(owner, code, what, caption);
  }

  void Sleep(unsigned milliseconds) override { ::Sleep(milliseconds); }

  uint32_t LogicalDrives() override { return Devices().LogicalDrives(); }

  unsigned DriveType(char letter) override {
    const char root[] = {letter, ':', '\\', '\0'};
    return Devices().DriveType(root);
  }

  DevHandle OpenDrive(char letter, bool shareWrite) override {
    const char name[] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
    // Read sharing is always given; write sharing is added only when shareWrite is set.
    const HANDLE device = Devices().Open(name, GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0));
    // Failure comes back as null rather than INVALID_HANDLE_VALUE, so callers test one value.
    return device == INVALID_HANDLE_VALUE ? nullptr : device;
  }

  bool QueryStorageDescriptor(DevHandle device, uint8_t* buffer, uint32_t size) override {
    // Zeroing first means a short or failed answer leaves zero offsets, which FormatWriterEntry
    // treats as absent fields.
    std::memset(buffer, 0, size);
    if (size < sizeof(STORAGE_DESCRIPTOR_HEADER)) return false;
    auto* header = reinterpret_cast<STORAGE_DESCRIPTOR_HEADER*>(buffer);
    // Size carries the buffer's length into the query.
    header->Size = size;
    return ::QueryStorageDescriptor(static_cast<HANDLE>(device), header);
  }

  void CloseDrive(DevHandle device) override { Devices().Close(static_cast<HANDLE>(device)); }

  void* OpenImage(const char* path) override {
    const HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
  }

  uint64_t ImageSize(void* image) override {
    LARGE_INTEGER size;
    // A size that cannot be read comes back as 0, the same as an empty image.
    return ::GetFileSizeEx(static_cast<HANDLE>(image), &size) ? static_cast<uint64_t>(size.QuadPart)
                                                              : 0;
  }

  bool ReadImage(void* image, void* buffer, uint32_t size, uint32_t* read) override {
    DWORD got = 0;
    const BOOL ok = ::ReadFile(static_cast<HANDLE>(image), buffer, size, &got, nullptr);
    *read = got;
    return ok != FALSE;
  }

  void CloseImage(void* image) override { ::CloseHandle(static_cast<HANDLE>(image)); }

  // The percentage travels in wParam and the text pointer in lParam. The dialog reads the pointer
  // after this call returns, so the text must outlive the message, as string constants do.
  void PostBurnStatus(void* owner, int percent, const char* text) override {
    ::PostMessageA(static_cast<HWND>(owner), BurnStatus, static_cast<WPARAM>(percent),
                   reinterpret_cast<LPARAM>(text));
  }

  void PostBurnDone(void* owner) override {
    ::PostMessageA(static_cast<HWND>(owner), BurnDone, 0, 0);
  }

  void HideWindow(void* owner) override { ::ShowWindow(static_cast<HWND>(owner), SW_HIDE); }
};

}  // namespace

CdHost& DefaultCdHost() {
  // One host for the whole program, built on first use.
  static Win32CdHost host;
  return host;
}
