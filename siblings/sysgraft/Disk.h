// Where the diagnostic partition lives: the disk image named by the tool's setting, and the
// FAT volume inside the partition that the image's partition table marks as the diagnostic one.
#pragma once

#include "../fat/BlockDevice.h"
#include "../fat/Fat.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace sysgraft {

// Partition type byte of the diagnostic utility partition.
constexpr uint8_t DIAG_PARTITION_TYPE = 0xDE;
constexpr const char* DISK_VARIABLE = "SYSGRAFT_DISK";
constexpr const char* SETTINGS_FILE = "sysgraft.ini";

struct DiskSetting {
    std::filesystem::path image;  // empty: not configured
    uint8_t partitionType = DIAG_PARTITION_TYPE;
};

// The setting: the variable SYSGRAFT_DISK when it is set (value given here, may be null),
// otherwise the keys Disk and PartitionType of sysgraft.ini in `toolFolder`. A relative Disk
// path in the file is taken relative to the file's folder.
DiskSetting readDiskSetting(const std::filesystem::path& toolFolder, const char* variable);

class Partition {
public:
    // Opens the image and the volume of the first partition table entry of the setting's type.
    // Returns 0 or ERR_OPEN_DISK, ERR_NO_PARTITION, ERR_DAMAGED.
    int open(const DiskSetting& setting, std::string& detail);
    fat::Volume& volume() { return *volume_; }
    // Writes the FATs and closes the image; false when that failed.
    bool close();

private:
    fat::FileDevice device_;
    std::unique_ptr<fat::Volume> volume_;
};

}  // namespace sysgraft
