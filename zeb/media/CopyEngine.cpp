#include "media/CopyEngine.h"

namespace {

constexpr uint64_t kLargestImage = 0xFFFFFFFFull;

}  // namespace

int CopyPercent(uint64_t size, uint64_t remaining) {
  if (size == 0) return 0;
  return static_cast<int>((size - remaining) * 100 / size);
}

int RunRawCopy(CopyPort& port, uint64_t capacity) {
  if (!port.OpenImage()) {
    port.PostDone(static_cast<long>(port.LastError()), kCopyOpenFailed);
    return 0;
  }
  void* buffer = port.AllocateBuffer();
  if (buffer == nullptr) {
    const unsigned long error = port.LastError();
    port.CloseImage();
    port.PostDone(static_cast<long>(error), kCopyBufferFailed);
    return 0;
  }
  const uint64_t size = port.ImageSize();
  const char* refusal = nullptr;
  if (capacity != 0 && size > capacity) {
    refusal = kCopyTooLarge;
  } else if (size > kLargestImage) {
    refusal = kCopyImageTooBig;
  }
  if (refusal != nullptr) {
    port.CloseImage();
    port.PostDone(kCopyCodeSize, refusal);
    port.ReleaseBuffer(buffer);
    return 0;
  }

  uint64_t remaining = size;
  while (remaining > 0) {
    port.PostProgress(CopyPercent(size, remaining));
    const uint32_t block =
        remaining < kCopyBlockSize ? static_cast<uint32_t>(remaining) : kCopyBlockSize;
    uint32_t done = 0;
    const char* failure = nullptr;
    if (!port.ReadImage(buffer, block, &done) || done != block) {
      failure = kCopyReadFailed;
    } else if (!port.WriteDevice(buffer, block, &done) || done != block) {
      failure = kCopyWriteFailed;
    }
    if (failure != nullptr) {
      const unsigned long error = port.LastError();
      port.CloseImage();
      port.PostDone(static_cast<long>(error), failure);
      port.ReleaseBuffer(buffer);
      return 0;
    }
    remaining -= block;
  }
  port.CloseImage();
  port.PostDone(0, nullptr);
  port.ReleaseBuffer(buffer);
  return 1;
}
