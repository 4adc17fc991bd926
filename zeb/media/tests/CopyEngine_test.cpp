// The copy steps against an image and a device in memory: progress, the comparison that reads
// the device back, the end message, and what the device holds afterwards.
#include "media/CopyEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Stands in for the image file and the device. Reads walk image from position_, writes append to
// device, and device reads walk it from devicePosition_. Each *At field names the zero-based call
// that misbehaves, and -1 matches none. Every end and closing step is recorded, so the tests can
// check their order and count.
class MemoryPort : public CopyPort {
 public:
  std::vector<unsigned char> image;
  std::vector<unsigned char> device;
  uint64_t reportedSize = UINT64_MAX;  // a size other than the image's (huge files)
  bool openFails = false, allocFails = false, sizeFails = false, rewindFails = false;
  int failReadAt = -1, shortReadAt = -1, failWriteAt = -1, failDeviceReadAt = -1;
  long corruptAt = -1;  // a byte the device does not keep as written
  unsigned long error = 0;

  std::vector<int> progress;
  std::vector<int> verifyProgress;  // after PostVerifying
  bool verifying = false;
  std::vector<std::pair<long, std::string>> done;
  bool imageOpen = false;
  int buffers = 0;
  std::vector<uint32_t> deviceReads;  // the size of each read of the device
  std::string events;  // order of the closing steps: C close, D done, R release

  bool OpenImage() override {
    if (openFails) return Fail(2);
    imageOpen = true;
    position_ = 0;
    return true;
  }
  bool ImageSize(uint64_t* size) override {
    if (sizeFails) return Fail(6);
    *size = reportedSize != UINT64_MAX ? reportedSize : image.size();
    return true;
  }
  bool RewindImage() override {
    position_ = 0;
    return true;
  }
  bool RewindDevice() override {
    if (rewindFails) return Fail(25);
    devicePosition_ = 0;
    return true;
  }
  bool ReadDevice(void* buffer, uint32_t size, uint32_t* read) override {
    *read = 0;
    deviceReads.push_back(size);
    // The read just logged has index size - 1, so failDeviceReadAt = 2 fails the third device
    // read.
    if (static_cast<int>(deviceReads.size()) - 1 == failDeviceReadAt) return Fail(1117);
    const uint32_t n = std::min<uint64_t>(size, device.size() - devicePosition_);
    std::memcpy(buffer, device.data() + devicePosition_, n);
    devicePosition_ += n;
    *read = n;
    return true;
  }
  bool ReadImage(void* buffer, uint32_t size, uint32_t* read) override {
    const int call = reads_++;
    if (call == failReadAt) return Fail(23);
    uint32_t n = std::min<uint64_t>(size, image.size() - position_);
    // Drops one byte from a read that had more to give, so the block comes back short without
    // being the image's end.
    if (call == shortReadAt && n > 0) --n;
    std::memcpy(buffer, image.data() + position_, n);
    position_ += n;
    *read = n;
    return true;
  }
  void CloseImage() override {
    imageOpen = false;
    events += 'C';
  }
  void* AllocateBuffer() override {
    if (allocFails) {
      error = 8;
      return nullptr;
    }
    // Buffers come from two fixed blocks in stack order; ReleaseBuffer expects the last one handed
    // out to come back first.
    return storage_[buffers++];
  }
  void ReleaseBuffer(void* buffer) override {
    EXPECT_EQ(buffer, storage_[buffers - 1]);
    --buffers;
    events += 'R';
  }
  bool WriteDevice(const void* buffer, uint32_t size, uint32_t* written) override {
    *written = 0;
    if (writes_++ == failWriteAt) return Fail(21);
    const auto* p = static_cast<const unsigned char*>(buffer);
    const std::size_t at = device.size();
    device.insert(device.end(), p, p + size);
    // The unsigned difference wraps to a huge value when corruptAt lies before this write, so the
    // byte is altered only when it falls inside [at, at + size).
    if (corruptAt >= 0 && static_cast<std::size_t>(corruptAt) - at < size) device[corruptAt] ^= 0x40;
    *written = size;
    return true;
  }
  unsigned long LastError() override { return error; }
  void PostProgress(int percent) override {
    EXPECT_TRUE(done.empty()) << "progress after the end";
    (verifying ? verifyProgress : progress).push_back(percent);
  }
  void PostVerifying() override {
    EXPECT_FALSE(verifying);
    verifying = true;
  }
  void PostDone(long code, const char* text) override {
    done.emplace_back(code, text ? text : "");
    events += 'D';
  }
  void PostMismatch(uint32_t sector) override {
    // A mismatch is recorded like any other end, with the sector number as its text.
    done.emplace_back(kCopyCodeMismatch, std::to_string(sector));
    events += 'D';
  }

 private:
  bool Fail(unsigned long code) {
    error = code;
    return false;
  }
  unsigned char storage_[2][kCopyBlockSize];
  uint64_t position_ = 0, devicePosition_ = 0;
  int reads_ = 0, writes_ = 0;
};

std::vector<unsigned char> Pattern(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  // Without i / 512 every 512-byte sector would hold the same bytes, since 512 * 7 is a multiple
  // of 256; the extra term makes sectors differ, so a misplaced one shows.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 512);
  return bytes;
}

TEST(RawCopy, CopiesEveryByteWithOneProgressPerBlock) {
  struct Case {
    std::size_t size;
    std::vector<int> first;  // the first progress values
    std::size_t messages;
    int last;
  } cases[] = {
      {512, {0}, 1, 0},
      {32768, {0}, 1, 0},
      {32769, {0, 99}, 2, 99},
      {65536, {0, 50}, 2, 50},
      {1474560, {0, 2, 4, 6}, 45, 97},  // a diskette
  };
  // Blocks are 32768 bytes, and progress is posted before each block as the truncated share
  // already written. So 32769 bytes give 0, then 32768 * 100 / 32769 = 99, and the diskette's 45
  // blocks end at 44 * 32768 * 100 / 1474560 = 97.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    MemoryPort port;
    port.image = Pattern(c.size);
    // A capacity equal to the image size is allowed; 1 means success.
    EXPECT_EQ(RunRawCopy(port, c.size), 1);
    ASSERT_EQ(port.done.size(), 1u);
    EXPECT_EQ(port.done[0], (std::pair<long, std::string>{0, ""}));
    EXPECT_EQ(port.device, port.image);
    ASSERT_EQ(port.progress.size(), c.messages);
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(port.progress[i], c.first[i]);
    if (c.messages) {
      EXPECT_EQ(port.progress.back(), c.last);
    }
    for (std::size_t i = 1; i < port.progress.size(); ++i)
      EXPECT_GT(port.progress[i], port.progress[i - 1]);
    // The comparison reads the device back in the same blocks, with the same progress.
    EXPECT_TRUE(port.verifying);
    EXPECT_EQ(port.verifyProgress, port.progress);
    // One device read per block, the first as large as the first write.
    ASSERT_EQ(port.deviceReads.size(), c.messages);
    EXPECT_EQ(port.deviceReads[0], std::min<std::size_t>(c.size, kCopyBlockSize));
    EXPECT_FALSE(port.imageOpen);
    EXPECT_EQ(port.buffers, 0);
    EXPECT_EQ(port.events, "RCDR");  // the comparison's buffer, then as before
  }
}

// Without the comparison (the engine's own switch) the copy ends after the last write.
TEST(RawCopy, WithoutVerifyNothingIsReadBack) {
  MemoryPort port;
  port.image = Pattern(65536);
  // A capacity of 0 puts no drive size limit on the copy; the third argument turns the comparison
  // off.
  EXPECT_EQ(RunRawCopy(port, 0, false), 1);
  EXPECT_FALSE(port.verifying);
  EXPECT_TRUE(port.deviceReads.empty());
  // Without a comparison only the copy's buffer is released, after the done message.
  EXPECT_EQ(port.events, "CDR");
}

TEST(RawCopy, FirstDifferingSectorCountsFromWhereTheCopyBegan) {
  std::vector<unsigned char> a = Pattern(kCopyBlockSize), b = a;
  // The result is the sector index (offset / 512) of the first differing byte, or -1 when none
  // differ. The last argument is the buffers' starting byte offset, so byte 512 after 3 * 32768
  // bytes is sector 192 + 1 = 193.
  EXPECT_EQ(FirstDifferingSector(a.data(), b.data(), kCopyBlockSize, 0), -1);
  b[511] ^= 1;
  EXPECT_EQ(FirstDifferingSector(a.data(), b.data(), kCopyBlockSize, 0), 0);
  b[511] ^= 1;
  b[512] ^= 1;
  b[9000] ^= 1;
  EXPECT_EQ(FirstDifferingSector(a.data(), b.data(), kCopyBlockSize, 0), 1);
  EXPECT_EQ(FirstDifferingSector(a.data(), b.data(), kCopyBlockSize, 3 * 32768ull), 193);
}

TEST(RawCopy, PercentIsTruncatedAndNeverReaches100) {
  // The expected values match (first - second) * 100 / first, truncated, with 0 for an empty
  // total: 3 and 1 give 66, and 100001 and 1 give 99.
  EXPECT_EQ(CopyPercent(0, 0), 0);
  EXPECT_EQ(CopyPercent(3, 3), 0);
  EXPECT_EQ(CopyPercent(3, 1), 66);
  EXPECT_EQ(CopyPercent(100001, 1), 99);
  // Sizes near 4 GB do not overflow the product.
  EXPECT_EQ(CopyPercent(0xFFFFFFFFull, 0x80000000ull), 49);
  EXPECT_EQ(ClampPercent(-3), 0);
  EXPECT_EQ(ClampPercent(101), 100);
  EXPECT_EQ(ClampPercent(57), 57);
}

// code is the port's LastError, -1 where the engine refuses without a system error, and 0 for a
// short read, which sets none. progress counts blocks begun, because a progress message precedes
// each image read, so failing the second read leaves one block of 32768 bytes written. Images of 4
// GB or more are refused even on a larger drive, but a drive smaller than the image is reported as
// too large instead.
TEST(RawCopy, FailuresEndWithOneDoneAndTheirText) {
  struct Case {
    const char* name;
    void (*setUp)(MemoryPort&);
    uint64_t capacity;
    long code;
    const char* text;
    std::size_t progress;
    std::size_t written;
  } cases[] = {
      {"open", [](MemoryPort& p) { p.openFails = true; }, 0, 2, kCopyOpenFailed, 0, 0},
      {"size unknown", [](MemoryPort& p) { p.sizeFails = true; }, 0, 6, kCopySizeFailed, 0, 0},
      {"empty image", [](MemoryPort& p) { p.image.clear(); }, 0, -1, kCopyImageEmpty, 0, 0},
      {"buffer", [](MemoryPort& p) { p.allocFails = true; }, 0, 8, kCopyBufferFailed, 0, 0},
      {"one byte over", [](MemoryPort&) {}, 100351, -1, kCopyTooLarge, 0, 0},
      {"read", [](MemoryPort& p) { p.failReadAt = 1; }, 0, 23, kCopyReadFailed, 2, 32768},
      {"short read", [](MemoryPort& p) { p.shortReadAt = 2; }, 0, 0, kCopyReadFailed, 3, 65536},
      {"first write", [](MemoryPort& p) { p.failWriteAt = 0; }, 0, 21, kCopyWriteFailed, 1, 0},
      {"last write", [](MemoryPort& p) { p.failWriteAt = 3; }, 0, 21, kCopyWriteFailed, 4, 98304},
      {"4 GB without a capacity",
       [](MemoryPort& p) { p.reportedSize = 0x100000000ull; }, 0, -1, kCopyImageTooBig, 0, 0},
      {"4 GB on a larger drive",
       [](MemoryPort& p) { p.reportedSize = 0x100000200ull; }, 0x200000000ull, -1,
       kCopyImageTooBig, 0, 0},
      {"4 GB on a smaller drive",
       [](MemoryPort& p) { p.reportedSize = 0x100000200ull; }, 0x100000000ull, -1, kCopyTooLarge,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPort port;
    port.image = Pattern(100352);  // 3 blocks and 2048 bytes
    c.setUp(port);
    // Capacity 100351 is one byte under the 100352-byte image, which is enough to refuse the copy
    // before any block.
    EXPECT_EQ(RunRawCopy(port, c.capacity), 0);
    ASSERT_EQ(port.done.size(), 1u);
    EXPECT_EQ(port.done[0].first, c.code);
    EXPECT_EQ(port.done[0].second, c.text);
    EXPECT_EQ(port.progress.size(), c.progress);
    ASSERT_EQ(port.device.size(), c.written);
    // Whatever reached the device must be the start of the image, never a partial or altered
    // block.
    EXPECT_TRUE(std::equal(port.device.begin(), port.device.end(), port.image.begin()));
    EXPECT_FALSE(port.verifying);  // a failed copy is not compared
    EXPECT_FALSE(port.imageOpen);
    EXPECT_EQ(port.buffers, 0);
  }
}

// Everything was written; the comparison finds what the device did not keep, or cannot read it.
TEST(RawCopy, VerifyFailuresNameTheStepOrTheFirstDifferingSector) {
  struct Case {
    const char* name;
    void (*setUp)(MemoryPort&);
    long code;
    std::string text;
    std::size_t verifyProgress;
  } cases[] = {
      {"first byte", [](MemoryPort& p) { p.corruptAt = 0; }, kCopyCodeMismatch, "0", 1},
      {"sector 129 in the 3rd block", [](MemoryPort& p) { p.corruptAt = 129 * 512 + 17; },
       kCopyCodeMismatch, "129", 3},
      {"last byte", [](MemoryPort& p) { p.corruptAt = 100351; }, kCopyCodeMismatch, "195", 4},
      {"device read", [](MemoryPort& p) { p.failDeviceReadAt = 2; }, 1117, kVerifyDeviceFailed, 3},
      {"rewind", [](MemoryPort& p) { p.rewindFails = true; }, 25, kVerifyStartFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPort port;
    port.image = Pattern(100352);
    c.setUp(port);
    EXPECT_EQ(RunRawCopy(port, 0), 0);
    ASSERT_EQ(port.done.size(), 1u);
    EXPECT_EQ(port.done[0].first, c.code);
    EXPECT_EQ(port.done[0].second, c.text);
    EXPECT_EQ(port.progress.size(), 4u);  // every block was written
    EXPECT_EQ(port.verifyProgress.size(), c.verifyProgress);
    EXPECT_FALSE(port.imageOpen);
    EXPECT_EQ(port.buffers, 0);
  }
}

// Capacity only caps the image size. An exact fit and a 1 GB drive both succeed, and the device
// receives the image's bytes and nothing more.
TEST(RawCopy, CapacityIsACeilingNotAnExactSize) {
  MemoryPort exact;
  exact.image = Pattern(4096);
  EXPECT_EQ(RunRawCopy(exact, 4096), 1);
  MemoryPort roomy;
  roomy.image = Pattern(4096);
  EXPECT_EQ(RunRawCopy(roomy, 1u << 30), 1);
  EXPECT_EQ(roomy.device, roomy.image);
}

}  // namespace
