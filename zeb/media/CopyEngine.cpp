/*
 * RunRawCopy opens the image and takes one block buffer. It refuses an image whose size cannot be
 * read, is empty, exceeds the capacity or exceeds 32 bits. It then reads and writes the image in
 * blocks of kCopyBlockSize, posting progress before each block. With verify, Verify rewinds both
 * sides, takes a second buffer and compares the same blocks. Every ending closes the image, posts
 * exactly one CopyDone or mismatch, and releases the buffers it took.
 */
#include "media/CopyEngine.h"

#include <cstring>

namespace {

// The largest unsigned 32-bit value: the biggest image size accepted.
constexpr uint64_t kLargestImage = 0xFFFFFFFFull;

// Gives a full block, or the shorter tail. For example, a 1474560-byte image is exactly 45 blocks
// of 32768 bytes.
uint32_t NextBlock(uint64_t remaining) {
  return remaining < kCopyBlockSize ? static_cast<uint32_t>(remaining) : kCopyBlockSize;
}

// Reads the device back and compares it with the image. Returns 1 when they agree; otherwise
// posts CopyDone and returns 0.
int Verify(CopyPort& port, uint64_t size, void* image) {
  const char* failure = nullptr;
  // When a rewind fails, no device buffer is taken, so this path has nothing of its own to
  // release.
  if (!port.RewindDevice() || !port.RewindImage()) failure = kVerifyStartFailed;
  void* device = failure == nullptr ? port.AllocateBuffer() : nullptr;
  if (failure == nullptr && device == nullptr) failure = kCopyBufferFailed;
  if (failure != nullptr) {
    // The error code is read before CloseImage so that the close cannot replace it.
    const unsigned long error = port.LastError();
    port.CloseImage();
    port.PostDone(static_cast<long>(error), failure);
    return 0;
  }
  port.PostVerifying();
  uint64_t remaining = size;
  while (remaining > 0) {
    // The count restarts from the full size, so the comparison's progress runs from 0 again.
    port.PostProgress(CopyPercent(size, remaining));
    const uint32_t block = NextBlock(remaining);
    uint32_t done = 0;
    // The image is reread into the caller's copy buffer and the device into the second buffer. A
    // short read counts as a failure as well.
    if (!port.ReadImage(image, block, &done) || done != block) {
      failure = kVerifyImageFailed;
    } else if (!port.ReadDevice(device, block, &done) || done != block) {
      failure = kVerifyDeviceFailed;
    }
    if (failure != nullptr) {
      const unsigned long error = port.LastError();
      port.CloseImage();
      port.PostDone(static_cast<long>(error), failure);
      port.ReleaseBuffer(device);
      return 0;
    }
    // size - remaining is this block's offset from where the copy began. For example, a difference
    // at byte 10 of the second 32768-byte block gives (32768 + 10) / 512 = sector 64.
    const long long sector = FirstDifferingSector(image, device, block, size - remaining);
    if (sector >= 0) {
      port.CloseImage();
      // The image is at most 0xFFFFFFFF bytes, so the sector number fits in 32 bits.
      port.PostMismatch(static_cast<uint32_t>(sector));
      port.ReleaseBuffer(device);
      return 0;
    }
    remaining -= block;
  }
  // Only the device buffer is released here; the image buffer still belongs to RunRawCopy.
  port.ReleaseBuffer(device);
  return 1;
}

}  // namespace

int CopyPercent(uint64_t size, uint64_t remaining) {
  if (size == 0) return 0;
  // Percent done, truncated. For example, size 1474560 with 1441792 remaining gives 3276800 /
  // 1474560 = 2. The product cannot overflow 64 bits because the size is capped at 32 bits.
  return static_cast<int>((size - remaining) * 100 / size);
}

long long FirstDifferingSector(const void* expected, const void* actual, uint32_t size,
                               uint64_t offset) {
  // The byte loop below runs only after memcmp has found a difference, so it always stops inside
  // the block.
  if (std::memcmp(expected, actual, size) == 0) return -1;
  const auto* a = static_cast<const unsigned char*>(expected);
  const auto* b = static_cast<const unsigned char*>(actual);
  uint32_t at = 0;
  while (a[at] == b[at]) ++at;
  return static_cast<long long>((offset + at) / kVerifySectorSize);
}

int RunRawCopy(CopyPort& port, uint64_t capacity, bool verify) {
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
  uint64_t size = 0;
  // Refusals carry kCopyCodeSize; only an unreadable size carries the system error instead.
  long code = kCopyCodeSize;
  const char* refusal = nullptr;
  if (!port.ImageSize(&size)) {
    code = static_cast<long>(port.LastError());
    refusal = kCopySizeFailed;
  } else if (size == 0) {
    refusal = kCopyImageEmpty;
  } else if (capacity != 0 && size > capacity) {
    refusal = kCopyTooLarge;
  } else if (size > kLargestImage) {
    refusal = kCopyImageTooBig;
  }
  if (refusal != nullptr) {
    port.CloseImage();
    port.PostDone(code, refusal);
    port.ReleaseBuffer(buffer);
    return 0;
  }

  uint64_t remaining = size;
  while (remaining > 0) {
    // The last message comes before the last block. For 45 blocks it shows 44 × 32768 × 100 /
    // 1474560 = 97, never 100.
    port.PostProgress(CopyPercent(size, remaining));
    const uint32_t block = NextBlock(remaining);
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
  // On failure, Verify has already posted CopyDone but leaves the copy buffer to this function.
  if (verify && !Verify(port, size, buffer)) {
    port.ReleaseBuffer(buffer);
    return 0;
  }
  port.CloseImage();
  // Success is code 0 with no text, the pair the owner tests for.
  port.PostDone(0, nullptr);
  port.ReleaseBuffer(buffer);
  return 1;
}
