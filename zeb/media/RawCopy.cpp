/*
 * Connects the copy engine to Win32 file and device calls on a worker thread. StartRawCopy
 * allocates a CopyThreadParams record and starts RawCopyThread, which copies what it needs into a
 * WindowsCopyPort and runs RunRawCopy through it. The port posts progress, verifying and done
 * messages to the owner. CopyFailureText and ReportCopyFailure turn a failed CopyDone into the
 * text the owner shows.
 */
#include "media/RawCopy.h"

#include <cstdio>
#include <new>

#include "common/DeviceIo.h"
#include "common/Report.h"

namespace {

// The image file, the device and the owner as the copy sees them.
class WindowsCopyPort final : public CopyPort {
 public:
  // Everything the worker needs is taken from the record now: the owner may delete it as soon as
  // CopyDone is posted.
  explicit WindowsCopyPort(const CopyThreadParams& params)
      : owner_(params.owner), device_(params.device), path_(params.imagePath) {}

  bool OpenImage() override {
    // FILE_SHARE_READ lets other readers in but blocks writers while the image is copied and
    // compared.
    image_ = ::CreateFileA(path_, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return image_ != INVALID_HANDLE_VALUE;
  }
  bool ImageSize(uint64_t* size) override {
    LARGE_INTEGER got;
    if (!::GetFileSizeEx(image_, &got)) return false;
    *size = static_cast<uint64_t>(got.QuadPart);
    return true;
  }
  // Lets the engine read the image again from its start.
  bool RewindImage() override {
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(image_, zero, nullptr, FILE_BEGIN) != FALSE;
  }
  bool ReadImage(void* buffer, uint32_t size, uint32_t* read) override {
    DWORD got = 0;
    const BOOL ok = ::ReadFile(image_, buffer, size, &got, nullptr);
    *read = got;
    return ok != FALSE;
  }
  void CloseImage() override {
    // Closing can be called more than once; the handle is reset after the first close.
    if (image_ != INVALID_HANDLE_VALUE) ::CloseHandle(image_);
    image_ = INVALID_HANDLE_VALUE;
  }
  // Page-aligned, as writes to raw disks want.
  void* AllocateBuffer() override {
    // VirtualAlloc returns page-aligned, zero-filled memory, or null on failure.
    return ::VirtualAlloc(nullptr, kCopyBlockSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  void ReleaseBuffer(void* buffer) override {
    // MEM_RELEASE requires a size of 0 and frees the whole allocation.
    if (!::VirtualFree(buffer, 0, MEM_RELEASE)) ReportFreeFailure();
  }
  bool WriteDevice(const void* buffer, uint32_t size, uint32_t* written) override {
    if (!started_) {  // where the first write goes is where the comparison reads from
      // A seek of 0 from FILE_CURRENT only reads the position, so start_ records where the first
      // block lands and RewindDevice returns there.
      if (!Devices().Seek(device_, 0, FILE_CURRENT, &start_)) return false;
      started_ = true;
    }
    DWORD put = 0;
    const BOOL ok = Devices().Write(device_, buffer, size, &put);
    *written = put;
    return ok != FALSE;
  }
  bool RewindDevice() override { return Devices().Seek(device_, start_, FILE_BEGIN, nullptr); }
  bool ReadDevice(void* buffer, uint32_t size, uint32_t* read) override {
    DWORD got = 0;
    const BOOL ok = Devices().Read(device_, buffer, size, &got);
    *read = got;
    return ok != FALSE;
  }
  // Read on the worker thread right after the failing call, before anything else can overwrite it.
  unsigned long LastError() override { return ::GetLastError(); }
  void PostProgress(int percent) override {
    ::PostMessageA(owner_, CopyProgress, static_cast<WPARAM>(percent), 0);
  }
  void PostVerifying() override { ::PostMessageA(owner_, CopyVerifying, 0, 0); }
  void PostDone(long code, const char* text) override {
    ::PostMessageA(owner_, CopyDone, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(text));
  }
  // The mismatch is sent as CopyDone with a sector number in lParam instead of a text pointer;
  // CopyFailureText tells the two apart by the code.
  void PostMismatch(uint32_t sector) override {
    ::PostMessageA(owner_, CopyDone, static_cast<WPARAM>(kCopyCodeMismatch),
                   static_cast<LPARAM>(sector));
  }

 private:
  HWND owner_;
  HANDLE device_;
  const char* path_;
  HANDLE image_ = INVALID_HANDLE_VALUE;
  bool started_ = false;
  LONGLONG start_ = 0;
};

}  // namespace

DWORD WINAPI RawCopyThread(LPVOID params) {
  const auto* record = static_cast<const CopyThreadParams*>(params);
  // The capacity is taken out of the record here and the port copies the rest, so nothing reads
  // the record after CopyDone, when the owner may delete it.
  const uint64_t capacity = record->capacity;
  WindowsCopyPort port(*record);
  return static_cast<DWORD>(RunRawCopy(port, capacity));
}

CopyThreadParams* StartRawCopy(HWND owner, HANDLE device, const char* imagePath,
                               ULONGLONG capacity) {
  // nothrow new returns null instead of throwing; SetLastError makes ReportLastError show an
  // out-of-memory text.
  auto* params = new (std::nothrow) CopyThreadParams{owner, device, imagePath, capacity};
  if (params == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    ReportLastError(ReportMode::Always, "Copy parameter memory allocation", "Error");
    return nullptr;
  }
  const HANDLE thread = ::CreateThread(nullptr, 0, RawCopyThread, params, 0, nullptr);
  if (thread == nullptr) {
    ReportLastError(ReportMode::Always, "Start copy", "Error");
    // No thread holds the record, so it is freed here; on success it belongs to the owner until
    // CopyDone.
    delete params;
    return nullptr;
  }
  ::CloseHandle(thread);
  return params;
}

void CopyFailureText(WPARAM code, LPARAM text, char* shown) {
  const long error = static_cast<long>(code);
  // Here lParam holds the first differing sector, not a pointer.
  if (error == kCopyCodeMismatch) {
    std::snprintf(shown, kSystemErrorTextSize, kVerifyMismatchFormat,
                  static_cast<unsigned long>(text));
    return;
  }
  const char* what = reinterpret_cast<const char*>(text);
  if (what == nullptr) what = "Copy failed.";
  // A size failure has no system error code, so only its text is shown.
  if (error == kCopyCodeSize) {
    std::snprintf(shown, kSystemErrorTextSize, "%s", what);
    return;
  }
  // Any other code is a system error code and is formatted with the name of the failed step.
  FormatSystemError(static_cast<unsigned long>(error), what, shown);
}

void ReportCopyFailure(HWND owner, WPARAM code, LPARAM text) {
  char shown[kSystemErrorTextSize];
  CopyFailureText(code, text, shown);
  ::MessageBoxA(owner, shown, "Error", MB_OK | MB_ICONWARNING);
}
