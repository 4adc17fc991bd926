// Master boot record with its partition table, and the disk geometry that
// the cylinder/head/sector fields of the table are written in.
#pragma once

#include "Fat.h"

#include <array>
#include <cstdint>
#include <optional>

namespace fat {

constexpr uint8_t PART_FAT12 = 0x01;
constexpr uint8_t PART_FAT16_SMALL = 0x04;  // fewer than 65536 sectors
constexpr uint8_t PART_FAT16 = 0x06;
constexpr uint8_t PART_FAT16_LBA = 0x0E;

struct Partition {
    bool active = false;
    uint8_t type = 0;
    uint32_t firstSector = 0;
    uint32_t sectorCount = 0;
};

// The customary geometry of a hard disk of this size: 63 sectors per track
// and the fewest heads (16, 32, 64, 128 or 255) that keep it within 1024
// cylinders. None when the disk is too large for any of them.
std::optional<Geometry> diskGeometry(uint64_t totalSectors);

// Partition type byte for a FAT volume of this type and size.
uint8_t partitionType(FatType type, uint32_t sectorCount, bool lba);

// Writes the partition table (bytes 446..509) and the signature into a
// master boot record; the boot code before it is kept.
void writePartitionTable(uint8_t* mbr, const std::array<Partition, 4>& table, const Geometry& geometry);
// Reads the partition table of a master boot record; false without the signature.
bool readPartitionTable(const uint8_t* mbr, std::array<Partition, 4>& table);

}  // namespace fat
