/*
 * Fills and parses the four 16-byte partition entries of a master boot record. writePartitionTable
 * derives each entry's cylinder/head/sector bytes from a geometry, which diskGeometry can choose
 * from the disk size. readPartitionTable takes back only the active flag, type, start and length.
 */
#include "Mbr.h"

#include <cstring>

namespace fat {

namespace {

// Cylinder/head/sector bytes of a sector address; addresses past
// cylinder 1023 get the customary 1023/254/63.
void chs(uint8_t* out, uint32_t lba, const Geometry& g)
{
    uint32_t perCylinder = uint32_t(g.heads) * g.sectorsPerTrack;
    // With 63 sectors and 16 heads (1008 per cylinder), LBA 2048 gives cylinder 2, head 0 and
    // sector 33.
    uint32_t cylinder = lba / perCylinder;
    if (cylinder > 1023) {
        out[0] = 0xFE;
        out[1] = 0xFF;
        out[2] = 0xFF;
        return;
    }
    uint32_t head = lba % perCylinder / g.sectorsPerTrack;
    uint32_t sector = lba % g.sectorsPerTrack + 1;
    out[0] = uint8_t(head);
    // The sector number fills the low 6 bits, and cylinder bits 8 and 9 fill the top two.
    out[1] = uint8_t(sector | (cylinder >> 8) << 6);
    out[2] = uint8_t(cylinder);
}

}  // namespace

std::optional<Geometry> diskGeometry(uint64_t totalSectors)
{
    // For example, 1,000,000 sectors fit under 1024·16·63 = 1,032,192, so 16 heads.
    for (uint16_t heads : {16, 32, 64, 128, 255}) {
        if (totalSectors <= uint64_t(1024) * heads * 63)
            return Geometry{63, heads};
    }
    return std::nullopt;
}

uint8_t partitionType(FatType type, uint32_t sectorCount, bool lba)
{
    if (type == FatType::Fat12)
        return PART_FAT12;
    if (lba)
        return PART_FAT16_LBA;
    return sectorCount < 0x10000 ? PART_FAT16_SMALL : PART_FAT16;
}

void writePartitionTable(uint8_t* mbr, const std::array<Partition, 4>& table, const Geometry& g)
{
    for (size_t i = 0; i < table.size(); ++i) {
        uint8_t* e = mbr + 446 + i * 16;
        std::memset(e, 0, 16);
        const Partition& p = table[i];
        // Type 0 marks an unused slot, which stays all zero.
        if (!p.type)
            continue;
        e[0] = p.active ? 0x80 : 0x00;
        chs(e + 1, p.firstSector, g);
        e[4] = p.type;
        // The end address is the partition's last sector, inclusive.
        chs(e + 5, p.firstSector + p.sectorCount - 1, g);
        for (int b = 0; b < 4; ++b) {
            e[8 + b] = uint8_t(p.firstSector >> (8 * b));
            e[12 + b] = uint8_t(p.sectorCount >> (8 * b));
        }
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
}

bool readPartitionTable(const uint8_t* mbr, std::array<Partition, 4>& table)
{
    if (mbr[510] != 0x55 || mbr[511] != 0xAA)
        return false;
    for (size_t i = 0; i < table.size(); ++i) {
        const uint8_t* e = mbr + 446 + i * 16;
        // A fresh Partition starts at zero, so the start and length can be built up by OR.
        Partition p;
        p.active = e[0] & 0x80;
        p.type = e[4];
        for (int b = 0; b < 4; ++b) {
            p.firstSector |= uint32_t(e[8 + b]) << (8 * b);
            p.sectorCount |= uint32_t(e[12 + b]) << (8 * b);
        }
        table[i] = p;
    }
    return true;
}

}  // namespace fat
