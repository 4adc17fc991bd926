// Copy speed: the raw copy engine (32 KB blocks, one progress message per block) writing an
// image to a file-backed device, against dd with the same block size on the same disk; then the
// engine's write and read-back comparison against dd followed by cmp.
//   bench_copy_run [MEGABYTES] [DIR]   (default 1024 MiB, files in the current folder)
// Every copy ends with the data flushed to the disk; before a comparison the device file's
// cached pages are dropped, so that both read it back from the disk. The figures are the ratios
// of the times from one run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/CopyEngine.h"

namespace {

bool DropCache(int fd) {
  return ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
}

// The engine's surroundings on a POSIX system: the image file, a file standing in for the
// device, and a queue standing in for the owner's message queue.
class FilePort final : public CopyPort {
 public:
  FilePort(const std::string& image, int device) : path_(image), device_(device) {}

  bool OpenImage() override {
    image_ = ::open(path_.c_str(), O_RDONLY);
    return image_ >= 0;
  }
  bool ImageSize(uint64_t* size) override {
    struct stat st;
    if (::fstat(image_, &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }
  bool RewindImage() override { return ::lseek(image_, 0, SEEK_SET) == 0; }
  bool ReadImage(void* buffer, uint32_t size, uint32_t* read) override {
    const ssize_t n = ::read(image_, buffer, size);
    *read = n > 0 ? static_cast<uint32_t>(n) : 0;
    return n >= 0;
  }
  void CloseImage() override {
    if (image_ >= 0) ::close(image_);
    image_ = -1;
  }
  void* AllocateBuffer() override {
    void* p = nullptr;
    return ::posix_memalign(&p, 4096, kCopyBlockSize) == 0 ? p : nullptr;
  }
  void ReleaseBuffer(void* buffer) override { std::free(buffer); }
  bool WriteDevice(const void* buffer, uint32_t size, uint32_t* written) override {
    const ssize_t n = ::write(device_, buffer, size);
    *written = n > 0 ? static_cast<uint32_t>(n) : 0;
    return n >= 0;
  }
  // Read back from the disk, not from the pages just written.
  bool RewindDevice() override { return DropCache(device_) && ::lseek(device_, 0, SEEK_SET) == 0; }
  bool ReadDevice(void* buffer, uint32_t size, uint32_t* read) override {
    const ssize_t n = ::read(device_, buffer, size);
    *read = n > 0 ? static_cast<uint32_t>(n) : 0;
    return n >= 0;
  }
  unsigned long LastError() override { return static_cast<unsigned long>(errno); }
  void PostProgress(int percent) override { messages.push_back(percent); }
  void PostVerifying() override { verifying = true; }
  void PostDone(long code, const char*) override { doneCode = code; }
  void PostMismatch(uint32_t) override { doneCode = kCopyCodeMismatch; }

  std::vector<int> messages;
  bool verifying = false;
  long doneCode = 1;

 private:
  std::string path_;
  int device_;
  int image_ = -1;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool MakeImage(const std::string& path, unsigned long megabytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<unsigned char> chunk(1 << 20);
  for (unsigned long i = 0; i < megabytes; ++i) {
    for (size_t j = 0; j < chunk.size(); ++j) chunk[j] = static_cast<unsigned char>(i * 31 + j / 512);
    if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
      std::fclose(f);
      return false;
    }
  }
  // Written to the disk now, so that neither copy pays for it.
  const bool flushed = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
  return std::fclose(f) == 0 && flushed;
}

bool SameContent(const std::string& a, const std::string& b) {
  std::FILE* fa = std::fopen(a.c_str(), "rb");
  std::FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (same) {
    const size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    const size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

struct Run {
  double seconds = 0;
  bool ok = false;
  std::size_t messages = 0;
};

// The engine onto a fresh device file, flushed at the end; with verify, read back and compared.
Run Engine(const std::string& image, const std::string& out, bool verify) {
  Run run;
  ::sync();
  const auto start = std::chrono::steady_clock::now();
  const int device = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  FilePort port(image, device);
  const int result = device >= 0 ? RunRawCopy(port, 0, verify) : 0;
  const bool flushed = device >= 0 && ::fsync(device) == 0 && ::close(device) == 0;
  run.seconds = Seconds(start);
  run.messages = port.messages.size();
  run.ok = result == 1 && port.doneCode == 0 && flushed && port.verifying == verify &&
           SameContent(image, out);
  std::remove(out.c_str());
  return run;
}

// dd with the same block size, flushed at the end; with verify, then cmp of the two files after
// the device file's cached pages were dropped.
Run Dd(const std::string& image, const std::string& out, bool verify) {
  Run run;
  ::sync();
  const auto start = std::chrono::steady_clock::now();
  const std::string dd = "dd if='" + image + "' of='" + out + "' bs=32k conv=fsync status=none";
  int status = std::system(dd.c_str());
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (verify && ok) {
    const int fd = ::open(out.c_str(), O_RDONLY);
    ok = fd >= 0 && DropCache(fd) && ::close(fd) == 0;
    status = std::system(("cmp -s '" + image + "' '" + out + "'").c_str());
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  run.seconds = Seconds(start);
  run.ok = ok;
  std::remove(out.c_str());
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const std::string dir = argc > 2 ? argv[2] : ".";
  const std::string image = dir + "/copy-bench.img";
  const std::string engineOut = dir + "/copy-bench-engine.dev";
  const std::string ddOut = dir + "/copy-bench-dd.dev";
  if (megabytes == 0 || megabytes > 4095 || !MakeImage(image, megabytes)) {
    std::fprintf(stderr, "cannot make a %lu MiB image in %s\n", megabytes, dir.c_str());
    return 2;
  }

  const Run dd = Dd(image, ddOut, false);
  const Run engine = Engine(image, engineOut, false);
  const Run ddCmp = Dd(image, ddOut, true);
  const Run verified = Engine(image, engineOut, true);
  std::remove(image.c_str());

  const double size = static_cast<double>(megabytes) * (1 << 20);
  auto line = [size](const char* name, const Run& r) {
    std::printf("  %-15s %8.3f s  %7.1f MB/s", name, r.seconds, size / r.seconds / 1e6);
    if (r.messages) std::printf("  (%zu progress messages)", r.messages);
    std::printf("%s\n", r.ok ? "" : "  FAILED");
  };
  std::printf("%lu MiB in 32 KB blocks, file-backed device, flushed at the end\n", megabytes);
  line("engine", engine);
  line("dd", dd);
  std::printf("  engine / dd time ratio: %.2f\n", engine.seconds / dd.seconds);
  std::printf("write and read back from the disk, compared\n");
  line("engine+verify", verified);
  line("dd+cmp", ddCmp);
  std::printf("  engine+verify / dd+cmp time ratio: %.2f\n", verified.seconds / ddCmp.seconds);
  return dd.ok && engine.ok && ddCmp.ok && verified.ok ? 0 : 1;
}
