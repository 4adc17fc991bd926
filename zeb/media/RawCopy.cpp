#include "media/RawCopy.h"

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
    image_ = ::CreateFileA(path_, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return image_ != INVALID_HANDLE_VALUE;
  }
  uint64_t ImageSize() override {
    LARGE_INTEGER size;
    return ::GetFileSizeEx(image_, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
  }
  bool ReadImage(void* buffer, uint32_t size, uint32_t* read) override {
    DWORD got = 0;
    const BOOL ok = ::ReadFile(image_, buffer, size, &got, nullptr);
    *read = got;
    return ok != FALSE;
  }
  void CloseImage() override {
    if (image_ != INVALID_HANDLE_VALUE) ::CloseHandle(image_);
    image_ = INVALID_HANDLE_VALUE;
  }
  // Page-aligned, as writes to raw disks want.
  void* AllocateBuffer() override {
    return ::VirtualAlloc(nullptr, kCopyBlockSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  void ReleaseBuffer(void* buffer) override {
    if (!::VirtualFree(buffer, 0, MEM_RELEASE)) ReportFreeFailure();
  }
  bool WriteDevice(const void* buffer, uint32_t size, uint32_t* written) override {
    DWORD put = 0;
    const BOOL ok = Devices().Write(device_, buffer, size, &put);
    *written = put;
    return ok != FALSE;
  }
  unsigned long LastError() override { return ::GetLastError(); }
  void PostProgress(int percent) override {
    ::PostMessageA(owner_, CopyProgress, static_cast<WPARAM>(percent), 0);
  }
  void PostDone(long code, const char* text) override {
    ::PostMessageA(owner_, CopyDone, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(text));
  }

 private:
  HWND owner_;
  HANDLE device_;
  const char* path_;
  HANDLE image_ = INVALID_HANDLE_VALUE;
};

}  // namespace

DWORD WINAPI RawCopyThread(LPVOID params) {
  const auto* record = static_cast<const CopyThreadParams*>(params);
  const uint64_t capacity = record->capacity;
  WindowsCopyPort port(*record);
  return static_cast<DWORD>(RunRawCopy(port, capacity));
}

CopyThreadParams* StartRawCopy(HWND owner, HANDLE device, const char* imagePath,
                               ULONGLONG capacity) {
  auto* params = new (std::nothrow) CopyThreadParams{owner, device, imagePath, capacity};
  if (params == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    ReportLastError(ReportMode::Always, "Copy parameter memory allocation", "Error");
    return nullptr;
  }
  const HANDLE thread = ::CreateThread(nullptr, 0, RawCopyThread, params, 0, nullptr);
  if (thread == nullptr) {
    ReportLastError(ReportMode::Always, "Start copy", "Error");
    delete params;
    return nullptr;
  }
  ::CloseHandle(thread);
  return params;
}

void ReportCopyFailure(HWND owner, WPARAM code, LPARAM text) {
  const char* what = reinterpret_cast<const char*>(text);
  if (what == nullptr) what = "Copy failed.";
  const long error = static_cast<long>(code);
  if (error == kCopyCodeSize) {
    ::MessageBoxA(owner, what, "Error", MB_OK | MB_ICONWARNING);
    return;
  }
  char shown[kSystemErrorTextSize];
  FormatSystemError(static_cast<unsigned long>(error), what, shown);
  ::MessageBoxA(owner, shown, "Error", MB_OK | MB_ICONWARNING);
}
