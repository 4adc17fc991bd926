// The raw copy of an image file to a device, block by block from the device's current position,
// free of Windows: the steps, the progress arithmetic and the failure texts. RawCopy.h puts the
// image file, the device and the owner's window behind a CopyPort.
#pragma once

#include <cstdint>

// One buffer of this size serves the whole copy; one progress message per block.
constexpr uint32_t kCopyBlockSize = 0x8000;

// The last system error code stands in CopyDone's code, except for the size failures.
constexpr long kCopyCodeSize = -1;

// Failure texts carried by CopyDone.
inline constexpr const char kCopyOpenFailed[] = "Copy failed. Opening the image file for reading";
inline constexpr const char kCopyBufferFailed[] = "Copy failed. Copy buffer memory allocation";
inline constexpr const char kCopyTooLarge[] =
    "Copy failed. The image size is greater than the device capacity.";
// The image size is a 32-bit quantity: larger files are refused rather than cut.
inline constexpr const char kCopyImageTooBig[] = "Copy failed. The image file is 4 GB or larger.";
inline constexpr const char kCopyReadFailed[] = "Copy failed. A read of the image file";
inline constexpr const char kCopyWriteFailed[] = "Copy failed. A write to the device";

// What the copy needs from around it.
class CopyPort {
 public:
  virtual ~CopyPort() = default;

  // The image file, read in order from its start.
  virtual bool OpenImage() = 0;
  virtual uint64_t ImageSize() = 0;
  virtual bool ReadImage(void* buffer, uint32_t size, uint32_t* read) = 0;
  virtual void CloseImage() = 0;
  // The copy buffer of kCopyBlockSize bytes (null on failure).
  virtual void* AllocateBuffer() = 0;
  virtual void ReleaseBuffer(void* buffer) = 0;
  // The device, written from its current position.
  virtual bool WriteDevice(const void* buffer, uint32_t size, uint32_t* written) = 0;
  // The last system error code of the calling thread.
  virtual unsigned long LastError() = 0;
  // Messages to the owner: progress in percent, then the end (code 0 and no text on success).
  virtual void PostProgress(int percent) = 0;
  virtual void PostDone(long code, const char* text) = 0;
};

// Copies the image to the device. capacity is the device's size in bytes (0: no check).
// Posts a progress message before each block and exactly one CopyDone at the end; returns 1
// when the copy completed, 0 otherwise.
int RunRawCopy(CopyPort& port, uint64_t capacity);

// Percent done with remaining of size bytes still to go, truncated (0 for an empty image).
int CopyPercent(uint64_t size, uint64_t remaining);

// A percentage for display: clamped to 0..100.
constexpr int ClampPercent(int percent) {
  return percent < 0 ? 0 : percent > 100 ? 100 : percent;
}
