// The raw copy of an image file to a device, block by block from the device's current position,
// and the comparison that reads the device back afterwards, free of Windows: the steps, the
// progress arithmetic and the failure texts. RawCopy.h puts the image file, the device and the
// owner's window behind a CopyPort.
#pragma once

#include <cstdint>

// One buffer of this size serves the whole copy; one progress message per block.
constexpr uint32_t kCopyBlockSize = 0x8000;

// The last system error code stands in CopyDone's code, except for the size failures.
constexpr long kCopyCodeSize = -1;
// The device read back differs from the image: the text's place holds the first sector that
// differs (in units of kVerifySectorSize from where the copy began).
constexpr long kCopyCodeMismatch = -2;
constexpr uint32_t kVerifySectorSize = 512;

// Failure texts carried by CopyDone.
inline constexpr const char kCopyOpenFailed[] = "Copy failed. Opening the image file for reading";
inline constexpr const char kCopyBufferFailed[] = "Copy failed. Copy buffer memory allocation";
inline constexpr const char kCopyTooLarge[] =
    "Copy failed. The image size is greater than the device capacity.";
// The image size is a 32-bit quantity: larger files are refused rather than cut.
inline constexpr const char kCopyImageTooBig[] = "Copy failed. The image file is 4 GB or larger.";
inline constexpr const char kCopyReadFailed[] = "Copy failed. A read of the image file";
inline constexpr const char kCopyWriteFailed[] = "Copy failed. A write to the device";
// A size that cannot be read is no size of 0: nothing would be copied and nothing checked.
inline constexpr const char kCopySizeFailed[] = "Copy failed. Reading the size of the image file";
inline constexpr const char kCopyImageEmpty[] =
    "Copy failed. The image file is empty; there is nothing to write.";
inline constexpr const char kVerifyStartFailed[] =
    "Verify failed. Returning to the start of the device";
inline constexpr const char kVerifyImageFailed[] = "Verify failed. A read of the image file";
inline constexpr const char kVerifyDeviceFailed[] = "Verify failed. A read of the device";
// With the first differing sector.
inline constexpr const char kVerifyMismatchFormat[] =
    "Verify failed. The data read back from the device differs from the image at sector %lu.";

// What the copy needs from around it.
class CopyPort {
 public:
  virtual ~CopyPort() = default;

  // The image file, read in order from its start (again after RewindImage).
  virtual bool OpenImage() = 0;
  virtual bool ImageSize(uint64_t* size) = 0;
  virtual bool ReadImage(void* buffer, uint32_t size, uint32_t* read) = 0;
  virtual bool RewindImage() = 0;
  virtual void CloseImage() = 0;
  // A buffer of kCopyBlockSize bytes (null on failure); the copy takes one, the comparison two.
  virtual void* AllocateBuffer() = 0;
  virtual void ReleaseBuffer(void* buffer) = 0;
  // The device, written from its current position; RewindDevice goes back to where the first
  // write began, and the device is read from there.
  virtual bool WriteDevice(const void* buffer, uint32_t size, uint32_t* written) = 0;
  virtual bool RewindDevice() = 0;
  virtual bool ReadDevice(void* buffer, uint32_t size, uint32_t* read) = 0;
  // The last system error code of the calling thread.
  virtual unsigned long LastError() = 0;
  // Messages to the owner: progress in percent, the start of the comparison (progress starts
  // again from 0), then the end (code 0 and no text on success; kCopyCodeMismatch with the
  // first differing sector).
  virtual void PostProgress(int percent) = 0;
  virtual void PostVerifying() = 0;
  virtual void PostDone(long code, const char* text) = 0;
  virtual void PostMismatch(uint32_t sector) = 0;
};

// Copies the image to the device. capacity is the device's size in bytes (0: no check). With
// verify, reads the device back block by block, in the same blocks, and compares it with the
// image before it reports success. Posts a progress message before each block and exactly one
// CopyDone at the end; returns 1 when the copy (and the comparison) completed, 0 otherwise.
int RunRawCopy(CopyPort& port, uint64_t capacity, bool verify = true);

// The first sector (of kVerifySectorSize bytes) that differs between two blocks that begin at
// byte offset of the device, or -1 when they agree.
long long FirstDifferingSector(const void* expected, const void* actual, uint32_t size,
                               uint64_t offset);

// Percent done with remaining of size bytes still to go, truncated (0 for an empty image).
int CopyPercent(uint64_t size, uint64_t remaining);

// A percentage for display: clamped to 0..100.
constexpr int ClampPercent(int percent) {
  return percent < 0 ? 0 : percent > 100 ? 100 : percent;
}
