// Byte-addressed storage under a FAT volume or a partitioned disk: an image
// file or a buffer in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace fat {

class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    virtual bool read(uint64_t offset, void* data, size_t size) = 0;
    virtual bool write(uint64_t offset, const void* data, size_t size) = 0;
    virtual uint64_t size() const = 0;
    // Sets the length; new bytes read as zeros.
    virtual bool resize(uint64_t size) = 0;
};

// A growable buffer; reads beyond the end see zeros.
class MemoryDevice : public BlockDevice {
public:
    explicit MemoryDevice(uint64_t size = 0) : bytes_(size) {}
    bool read(uint64_t offset, void* data, size_t size) override;
    bool write(uint64_t offset, const void* data, size_t size) override;
    uint64_t size() const override { return bytes_.size(); }
    bool resize(uint64_t size) override;
    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// An image file opened for reading and writing. Reads beyond the end see
// zeros; writes beyond it extend the file.
class FileDevice : public BlockDevice {
public:
    FileDevice() = default;
    ~FileDevice() override;
    FileDevice(const FileDevice&) = delete;
    FileDevice& operator=(const FileDevice&) = delete;

    // Creates (or empties) the file. False when it cannot be created.
    bool create(const std::filesystem::path& path);
    // Opens an existing file for reading and writing.
    bool open(const std::filesystem::path& path);
    bool resize(uint64_t size) override;
    // Flushes and closes; false when buffered data could not be written.
    bool close();
    bool isOpen() const { return file_ != nullptr; }

    bool read(uint64_t offset, void* data, size_t size) override;
    bool write(uint64_t offset, const void* data, size_t size) override;
    uint64_t size() const override { return size_; }

private:
    bool seek(uint64_t offset);

    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    uint64_t size_ = 0;
    uint64_t position_ = UINT64_MAX;  // unknown
    bool lastWasWrite_ = false;
};

}  // namespace fat
