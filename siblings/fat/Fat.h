// FAT12 and FAT16 volumes: planning and formatting a fresh volume, and
// reading and changing the files and directories of an existing one.
// Names are 8.3 short names; long-name entries met on a volume are skipped
// when reading and removed together with their short entry.
#pragma once

#include "BlockDevice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fat {

enum class Status {
    Ok,
    ReadError,          // the device could not be read
    WriteError,         // the device could not be written
    NotFatVolume,       // no FAT12/FAT16 boot sector, or a broken FAT chain
    NotFound,
    AlreadyExists,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    RootDirectoryFull,  // the fixed root directory has no free entry
    DiskFull,
    BadName,            // empty, begins with a space or holds a forbidden character
    NameTooLong,        // longer than 8.3
    SourceError,        // the data source of a file failed
    BadFatType,
    BadClusterSize,
    TooLargeForType,    // more clusters than the FAT type can address
    NeedsFat32,         // too large for FAT16 at any cluster size
    TooSmall,           // too few clusters for FAT16, or no room for the metadata
};

const char* statusText(Status status);

enum class FatType { Fat12, Fat16 };

constexpr uint32_t SECTOR_SIZE = 512;
constexpr uint32_t FAT12_MAX_CLUSTERS = 4084;
constexpr uint32_t FAT16_MAX_CLUSTERS = 65524;

constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_VOLUME_ID = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;
constexpr uint8_t ATTR_LONG_NAME = 0x0F;

struct DosTime {
    uint16_t date = (1 << 5) | 1;  // 1980-01-01
    uint16_t time = 0;
};

// Seconds since 1970 (UTC) as a DOS date and time, clamped to 1980..2107.
DosTime dosTimeFromUnix(int64_t seconds);

struct CivilTime {
    int year, month, day, hour, minute, second;
};
// Seconds since 1970 (UTC) as a calendar date and time of day.
CivilTime civilTime(int64_t seconds);

using ShortName = std::array<char, 11>;

// "readme.txt" -> "README  TXT". Letters are upper-cased.
Status makeShortName(std::string_view name, ShortName& out);
// "README  TXT" -> "README.TXT"
std::string shortNameText(const ShortName& name);

// A volume label from a text: upper case, at most 11 characters, with the
// characters a label may not hold (such as '.') replaced by '_'.
std::string volumeLabel(std::string_view text);

struct Geometry {
    uint16_t sectorsPerTrack = 18;
    uint16_t heads = 2;
};

struct FormatOptions {
    uint32_t totalSectors = 0;          // sectors of the volume itself
    uint32_t hiddenSectors = 0;         // sectors before the volume on its disk
    Geometry geometry;
    uint8_t media = 0xF0;
    uint8_t driveNumber = 0x00;
    std::optional<FatType> type;        // chosen from the size when empty
    uint8_t sectorsPerCluster = 0;      // chosen from the size when 0
    uint16_t rootEntries = 512;
    uint16_t reservedSectors = 1;
    uint8_t fatCount = 2;
    std::string label;                  // made a valid label; none: "NO NAME"
    uint32_t serial = 0;
    // Boot sector whose jump, OEM name and code (offset 62 on) are kept;
    // without one a sector that hands over to the next boot device is used.
    std::optional<std::array<uint8_t, SECTOR_SIZE>> bootSector;
};

struct Layout {
    FatType type = FatType::Fat12;
    uint32_t totalSectors = 0;
    uint32_t hiddenSectors = 0;
    uint8_t sectorsPerCluster = 1;
    uint16_t reservedSectors = 1;
    uint8_t fatCount = 2;
    uint16_t rootEntries = 0;
    uint16_t sectorsPerFat = 0;
    uint8_t media = 0xF0;
    uint8_t driveNumber = 0;
    Geometry geometry;
    uint32_t clusterCount = 0;

    uint32_t rootSectors() const { return (rootEntries * 32u + SECTOR_SIZE - 1) / SECTOR_SIZE; }
    uint32_t rootSector() const { return reservedSectors + fatCount * sectorsPerFat; }
    uint32_t firstDataSector() const { return rootSector() + rootSectors(); }
    uint32_t clusterBytes() const { return sectorsPerCluster * SECTOR_SIZE; }
};

// Works out the FAT size and cluster count of a volume. Fails with
// BadFatType, BadClusterSize, TooLargeForType, NeedsFat32 or TooSmall.
Status planLayout(const FormatOptions& options, Layout& layout);

// Writes the BIOS parameter block of a layout into bytes 11..61 of a sector.
void writeBiosParameterBlock(uint8_t* sector, const Layout& layout, std::string_view label, uint32_t serial);

struct Entry {
    ShortName name{};
    uint8_t attributes = 0;
    DosTime modified;
    uint32_t firstCluster = 0;
    uint32_t size = 0;

    bool isDirectory() const { return attributes & ATTR_DIRECTORY; }
    std::string text() const { return shortNameText(name); }
};

class Volume {
public:
    // Fills `size` bytes of the buffer with the next part of a file; false on failure.
    using Source = std::function<bool(uint8_t* buffer, size_t size)>;

    // Writes the boot sector, the FATs and an empty root directory of a new
    // volume at `offset` of the device. The data area is left as it is.
    static Status format(BlockDevice& device, uint64_t offset, const FormatOptions& options,
                         std::unique_ptr<Volume>& volume);
    // Opens the volume whose boot sector lies at `offset`.
    static Status open(BlockDevice& device, uint64_t offset, std::unique_ptr<Volume>& volume);

    const Layout& layout() const { return layout_; }
    uint32_t freeClusters() const;

    // Paths use '/' or '\' between components; "" and "/" are the root.
    Status list(std::string_view directory, std::vector<Entry>& entries);
    Status stat(std::string_view path, Entry& entry);
    Status readFile(std::string_view path, std::vector<uint8_t>& data);
    // Creates or replaces a file. On failure a new file is not created and
    // the space it took is released.
    Status writeFile(std::string_view path, uint32_t size, const Source& source, DosTime modified,
                     uint8_t attributes = ATTR_ARCHIVE);
    Status writeFile(std::string_view path, const std::vector<uint8_t>& data, DosTime modified,
                     uint8_t attributes = ATTR_ARCHIVE);
    Status makeDirectory(std::string_view path, DosTime modified);
    // Removes a file or an empty directory.
    Status remove(std::string_view path);

    // Writes the FAT to every copy. Changes are not complete before this.
    Status flush();

private:
    struct Directory {
        uint32_t cluster = 0;            // 0: the root directory
        std::vector<uint32_t> clusters;  // of a subdirectory
        std::vector<uint8_t> bytes;
        size_t entryCount() const { return bytes.size() / 32; }
    };

    Volume(BlockDevice& device, uint64_t offset, const Layout& layout);

    uint64_t sectorOffset(uint32_t sector) const { return offset_ + uint64_t(sector) * SECTOR_SIZE; }
    uint64_t clusterOffset(uint32_t cluster) const;
    bool isEndOfChain(uint32_t value) const;
    uint32_t endOfChain() const { return layout_.type == FatType::Fat12 ? 0xFFF : 0xFFFF; }

    Status loadFat();
    Status chain(uint32_t first, std::vector<uint32_t>& clusters) const;
    Status allocate(uint32_t count, std::vector<uint32_t>& clusters);
    void release(uint32_t first);
    Status zeroCluster(uint32_t cluster);

    Status loadDirectory(uint32_t cluster, Directory& directory);
    Status storeEntry(const Directory& directory, size_t index);
    std::optional<size_t> findEntry(const Directory& directory, const ShortName& name) const;
    Status freeSlot(Directory& directory, size_t& index);
    // Loads the directory that holds the last component of `path`.
    Status resolveParent(std::string_view path, Directory& parent, ShortName& leaf);
    Status writeData(const std::vector<uint32_t>& clusters, uint32_t size, const Source& source);

    BlockDevice& device_;
    uint64_t offset_;
    Layout layout_;
    std::vector<uint16_t> fat_;
    uint32_t nextFree_ = 2;
    bool fatDirty_ = false;
};

Entry decodeEntry(const uint8_t* raw);
void encodeEntry(const Entry& entry, uint8_t* raw);

}  // namespace fat
