// Diskette and hard-disk images: a FAT volume filled from a package folder,
// for a hard disk behind an MBR with one partition.
#pragma once

#include "../fat/BlockDevice.h"
#include "../fat/Fat.h"
#include "Config.h"
#include "Medium.h"
#include "Tree.h"

#include <array>
#include <optional>

namespace volbake {

constexpr uint32_t DISKETTE_SECTORS = 2880;
constexpr uint32_t PARTITION_START = 63;        // one track of the disk geometry
constexpr uint32_t MAX_DISK_SECTORS = 0x3F0000; // largest disk sized to its content

struct FatMedium {
    MediumKind kind = MediumKind::Diskette;
    TreeNode root;
    std::optional<std::array<uint8_t, 512>> bootSector;
    std::optional<std::array<uint8_t, 512>> mbr;
    std::optional<fat::FatType> fatType;
    uint8_t sectorsPerCluster = 0;
    uint16_t rootEntries = 0;
    uint32_t totalSectors = 0;  // of the whole disk; 0: sized to the content
    bool lba = false;
    std::string label;
    uint32_t serial = 0;
};

// Reads the section's keys for a diskette, hard disk or flash drive.
int loadFatMedium(const Section& section, const std::filesystem::path& package, MediumKind kind,
                  const Request& request, FatMedium& medium);

// Writes the whole image from offset 0 of the device and sets its length.
int buildFatImage(const FatMedium& medium, fat::BlockDevice& device);

}  // namespace volbake
