// Copy speed: the raw copy engine (32 KB blocks, one progress message per block) writing an
// image to a file-backed device, against dd with the same block size on the same disk.
//   bench_copy_run [MEGABYTES] [DIR]   (default 1024 MiB, files in the current folder)
// Both copies end with the data flushed to the disk; the figure is the ratio of the two times
// from one run.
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

// The engine's surroundings on a POSIX system: the image file, a file standing in for the
// device, and a queue standing in for the owner's message queue.
class FilePort final : public CopyPort {
 public:
  FilePort(const std::string& image, int device) : path_(image), device_(device) {}

  bool OpenImage() override {
    image_ = ::open(path_.c_str(), O_RDONLY);
    return image_ >= 0;
  }
  uint64_t ImageSize() override {
    struct stat st;
    return ::fstat(image_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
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
  unsigned long LastError() override { return static_cast<unsigned long>(errno); }
  void PostProgress(int percent) override { messages.push_back(percent); }
  void PostDone(long code, const char*) override { doneCode = code; }

  std::vector<int> messages;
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

  // dd: 32 KB blocks, flushed at the end.
  ::sync();
  auto start = std::chrono::steady_clock::now();
  const std::string dd = "dd if='" + image + "' of='" + ddOut +
                         "' bs=32k conv=fsync status=none";
  const int ddStatus = std::system(dd.c_str());
  const double ddSeconds = Seconds(start);

  // The engine on a file-backed device, flushed at the end likewise.
  ::sync();
  start = std::chrono::steady_clock::now();
  const int device = ::open(engineOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  FilePort port(image, device);
  const int result = device >= 0 ? RunRawCopy(port, 0) : 0;
  const bool flushed = device >= 0 && ::fsync(device) == 0 && ::close(device) == 0;
  const double engineSeconds = Seconds(start);

  const bool same = SameContent(image, engineOut);
  std::remove(image.c_str());
  std::remove(engineOut.c_str());
  std::remove(ddOut.c_str());

  const double size = static_cast<double>(megabytes) * (1 << 20);
  std::printf("copy of %lu MiB in 32 KB blocks, file-backed device, flushed at the end\n",
              megabytes);
  std::printf("  engine  %8.3f s  %7.1f MB/s  (%zu progress messages, result %d)\n",
              engineSeconds, size / engineSeconds / 1e6, port.messages.size(), result);
  std::printf("  dd      %8.3f s  %7.1f MB/s\n", ddSeconds, size / ddSeconds / 1e6);
  std::printf("  engine / dd time ratio: %.2f\n", engineSeconds / ddSeconds);
  const bool ok = result == 1 && port.doneCode == 0 && flushed && same &&
                  WIFEXITED(ddStatus) && WEXITSTATUS(ddStatus) == 0;
  if (!ok) std::printf("  FAILED (copy result, flush, content or dd)\n");
  return ok ? 0 : 1;
}
