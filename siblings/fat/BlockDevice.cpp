/*
 * Implements the two byte-addressed stores behind a FAT volume: a memory buffer that grows on
 * write, and a stdio-backed image file. Both zero the caller's buffer before reading, so bytes
 * past the stored end come back as zeros and only the stored part is copied in. FileDevice tracks
 * its own length and stream position. A position of UINT64_MAX means unknown and forces the next
 * seek, and lastWasWrite_ forces a real seek at every switch between reading and writing.
 */
#include "BlockDevice.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fat {

// Never fails. The whole buffer is zeroed and only the part below the end is copied; for example,
// 100 bytes at offset 950 of a 1000-byte buffer copy 50 and leave the other 50 as zeros.
bool MemoryDevice::read(uint64_t offset, void* data, size_t size)
{
    auto* out = static_cast<uint8_t*>(data);
    std::memset(out, 0, size);
    if (offset < bytes_.size()) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(size, bytes_.size() - offset));
        std::memcpy(out, bytes_.data() + offset, n);
    }
    return true;
}

bool MemoryDevice::write(uint64_t offset, const void* data, size_t size)
{
    // Grows the buffer to cover the written range; any gap between the old end and offset is
    // filled with zeros by resize.
    if (offset + size > bytes_.size())
        bytes_.resize(offset + size);
    if (size)
        std::memcpy(bytes_.data() + offset, data, size);
    return true;
}

bool MemoryDevice::resize(uint64_t size)
{
    bytes_.resize(size);
    return true;
}

FileDevice::~FileDevice()
{
    close();
}

bool FileDevice::create(const std::filesystem::path& path)
{
    close();
#ifdef _WIN32
    file_ = _wfopen(path.c_str(), L"w+b");
#else
    file_ = std::fopen(path.c_str(), "w+b");
#endif
    // After opening with w+b the stream sits at 0, so a first write at offset 0 needs no seek.
    path_ = path;
    size_ = 0;
    position_ = 0;
    return file_ != nullptr;
}

bool FileDevice::open(const std::filesystem::path& path)
{
    close();
    std::error_code ec;
    // The length comes from the file system before the file is opened, and the position stays
    // unknown so the first access seeks.
    uint64_t length = std::filesystem::file_size(path, ec);
    if (ec)
        return false;
#ifdef _WIN32
    file_ = _wfopen(path.c_str(), L"r+b");
#else
    file_ = std::fopen(path.c_str(), "r+b");
#endif
    path_ = path;
    size_ = length;
    position_ = UINT64_MAX;
    return file_ != nullptr;
}

bool FileDevice::close()
{
    if (!file_)
        return true;
    // The pointer is cleared even when fclose fails, so a second close returns true without
    // touching the stream.
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

bool FileDevice::resize(uint64_t size)
{
    // Buffered writes are flushed before the length changes. Afterwards the cached position is
    // discarded, so the next access seeks again.
    if (!file_ || std::fflush(file_) != 0)
        return false;
#ifdef _WIN32
    // Moving the end of file leaves the new part unwritten (it reads as
    // zeros) where the C library would write zeros all the way.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    if (handle == INVALID_HANDLE_VALUE || !SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
        return false;
#else
    if (ftruncate(fileno(file_), static_cast<off_t>(size)) != 0)
        return false;
#endif
    size_ = size;
    position_ = UINT64_MAX;
    return true;
}

bool FileDevice::seek(uint64_t offset)
{
    // Skips the call when the tracked position already equals offset; a failed seek leaves the
    // position unknown.
    if (position_ == offset)
        return true;
#ifdef _WIN32
    int rc = _fseeki64(file_, static_cast<long long>(offset), SEEK_SET);
#else
    static_assert(sizeof(off_t) >= 8, "64-bit file offsets are needed");
    int rc = fseeko(file_, static_cast<off_t>(offset), SEEK_SET);
#endif
    position_ = rc == 0 ? offset : UINT64_MAX;
    return rc == 0;
}

bool FileDevice::read(uint64_t offset, void* data, size_t size)
{
    if (!file_)
        return false;
    auto* out = static_cast<uint8_t*>(data);
    std::memset(out, 0, size);
    // A read that starts at or past size_ succeeds and returns only zeros.
    if (offset >= size_)
        return true;
    // Reads stop at the tracked length; for example, 4096 bytes at offset 10000 of a 12000-byte
    // file read 2000 bytes and leave the rest zero.
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    // A read after a write needs a positioning call in between.
    if (lastWasWrite_)
        position_ = UINT64_MAX;
    lastWasWrite_ = false;
    if (!seek(offset))
        return false;
    size_t got = std::fread(out, 1, n, file_);
    position_ += got;
    return got == n;
}

bool FileDevice::write(uint64_t offset, const void* data, size_t size)
{
    if (!file_)
        return false;
    // Switching from reading to writing also goes through a real seek, matching the rule stated in
    // read.
    if (!lastWasWrite_)
        position_ = UINT64_MAX;
    lastWasWrite_ = true;
    if (!seek(offset))
        return false;
    size_t put = std::fwrite(data, 1, size, file_);
    position_ += put;
    // The length grows only by what fwrite actually stored.
    size_ = std::max(size_, offset + put);
    return put == size;
}

}  // namespace fat
