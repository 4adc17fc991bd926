/*
 * Turns one medium section of the package configuration into a FAT diskette, flash or hard-disk
 * image. loadFatMedium must run first. It scans the Root folder into a tree, orders the First
 * names, reads the optional boot records, validates the FAT settings and the size, derives the
 * label and a serial number, and checks every name. buildFatImage then plans the layout, growing a
 * content-sized hard disk until the files fit, and sizes the device. It writes an MBR with one
 * active partition unless the medium is a diskette, formats the volume, copies the tree and
 * flushes. Each failure goes through fail, and the first one stops the run.
 */
#include "FatImage.h"

#include "../fat/Mbr.h"
#include "ExitCode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace volbake {

namespace {

// Checks every name of the tree as an 8.3 name and counts the clusters the
// files and folders take with clusters of `clusterBytes`.
int checkNames(const TreeNode& node, const std::string& where)
{
    // Names are compared in their short form, so "Read.me" and "READ.ME" clash here rather than on
    // the volume.
    std::set<std::string> seen;
    for (const auto& child : node.children) {
        fat::ShortName name;
        fat::Status s = fat::makeShortName(child.name, name);
        std::string path = where + "/" + child.name;
        // The ASCII test comes before the 8.3 test, so a non-ASCII name is reported as invalid
        // even when it is also too long.
        bool ascii = std::all_of(child.name.begin(), child.name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii)
            return fail(ERR_INVALID_NAME, "the name " + path + " is not plain ASCII");
        if (s == fat::Status::NameTooLong)
            return fail(ERR_FILENAME_TOO_LONG, "the name " + path + " does not fit 8.3");
        if (s != fat::Status::Ok)
            return fail(ERR_INVALID_NAME, "the name " + path + " is not a valid short name");
        if (!seen.insert(std::string(name.data(), name.size())).second)
            return fail(ERR_INVALID_NAME, "the name " + path + " is the same as another one's short name");
        // A FAT directory entry holds a 32-bit file size, so a larger file cannot be stored.
        if (!child.directory && child.size > UINT32_MAX)
            return fail(ERR_IMAGE_TOO_SMALL, path + " is too large for a FAT volume");
        if (child.directory)
            if (int rc = checkNames(child, path))
                return rc;
    }
    return OK;
}

uint64_t clustersNeeded(const TreeNode& node, uint64_t clusterBytes, bool isRoot)
{
    uint64_t n = 0;
    // Example with 2048-byte clusters: a folder of 70 entries needs (70 + 2) * 32 = 2304 bytes, so
    // 2 clusters, and an empty folder still takes 1. The root is skipped because FAT12 and FAT16
    // keep it in a fixed area outside the clusters.
    if (!isRoot)  // a subfolder's own entries, with "." and ".."
        n += std::max<uint64_t>(1, ((node.children.size() + 2) * 32 + clusterBytes - 1) / clusterBytes);
    for (const auto& child : node.children)
        n += child.directory ? clustersNeeded(child, clusterBytes, false)
                             : (child.size + clusterBytes - 1) / clusterBytes;
    return n;
}

// This is only a first guess: file bytes plus 4096 per folder, whatever the folder holds.
uint64_t contentBytes(const TreeNode& node)
{
    uint64_t n = 0;
    for (const auto& child : node.children)
        n += child.directory ? contentBytes(child) + 4096 : child.size;
    return n;
}

int planStatus(fat::Status s, const FatMedium& m)
{
    switch (s) {
    case fat::Status::Ok: return OK;
    case fat::Status::BadClusterSize: return fail(ERR_CLUSTER_SIZE, "invalid cluster size");
    case fat::Status::TooLargeForType: return fail(ERR_TOO_LARGE_FOR_FAT, "the image is too large for the FAT type");
    case fat::Status::NeedsFat32: return fail(ERR_FAT32, "the image would need FAT32");
    // On FAT16, TooSmall means too few clusters, so it gets a code of its own.
    case fat::Status::TooSmall:
        if (m.fatType == fat::FatType::Fat16)
            return fail(ERR_FAT_TOO_SMALL, "too few clusters for FAT16");
        return fail(ERR_IMAGE_TOO_SMALL, "the image is too small");
    default: return fail(ERR_FAT_SECTORS, fat::statusText(s));
    }
}

fat::FormatOptions volumeOptions(const FatMedium& m, uint32_t diskSectors, const fat::Geometry& geometry)
{
    fat::FormatOptions o;
    o.label = m.label;
    o.serial = m.serial;
    o.bootSector = m.bootSector;
    o.type = m.fatType;
    o.sectorsPerCluster = m.sectorsPerCluster;
    o.rootEntries = m.rootEntries;
    // A diskette always has DISKETTE_SECTORS, 18 sectors per track, 2 heads and no hidden sectors.
    // A disk volume starts PARTITION_START sectors in and runs to the end of the disk.
    if (m.kind == MediumKind::Diskette) {
        o.totalSectors = DISKETTE_SECTORS;
        o.geometry = {18, 2};
        o.media = 0xF0;
        o.driveNumber = 0x00;
    } else {
        o.totalSectors = diskSectors - PARTITION_START;
        o.hiddenSectors = PARTITION_START;
        o.geometry = geometry;
        o.media = 0xF8;
        o.driveNumber = 0x80;
    }
    return o;
}

// Plans the volume, growing a disk sized to its content until it fits.
int planVolume(const FatMedium& m, uint32_t& diskSectors, fat::Geometry& geometry, fat::Layout& layout)
{
    // Only a hard disk with no TotalSectors is grown. A FLASH image and a fixed-size hard disk
    // must fit the size they are given.
    bool grow = m.kind == MediumKind::HardDisk && m.totalSectors == 0;
    if (m.kind == MediumKind::Diskette) {
        diskSectors = DISKETTE_SECTORS;
    } else if (grow) {
        constexpr uint32_t CYLINDER = 16 * 63;
        // Example: 10 MiB of content is 20480 sectors. One eighth more gives 23040, plus 16384
        // gives 39424, and rounding up to whole cylinders of 1008 sectors gives 40320.
        uint64_t estimate = contentBytes(m.root) / 512 * 9 / 8 + 8 * 2048;
        diskSectors = uint32_t(std::min<uint64_t>((estimate + CYLINDER - 1) / CYLINDER * CYLINDER, MAX_DISK_SECTORS));
    } else {
        diskSectors = m.totalSectors;
        // A fixed size must leave at least two sectors after the sectors before the partition.
        if (diskSectors <= PARTITION_START + 1)
            return fail(ERR_IMAGE_TOO_SMALL, "the image is too small");
    }
    for (;;) {
        if (m.kind != MediumKind::Diskette) {
            auto g = fat::diskGeometry(diskSectors);
            if (!g)
                return fail(ERR_NO_GEOMETRY, "no disk geometry for " + std::to_string(diskSectors) + " sectors");
            geometry = *g;
        }
        // The layout is planned again each round, because the geometry and the sizes change with
        // diskSectors.
        fat::Status s = fat::planLayout(volumeOptions(m, diskSectors, geometry), layout);
        // A layout that plans but has fewer clusters than the tree needs does not fit.
        bool fits = s == fat::Status::Ok &&
                    clustersNeeded(m.root, layout.clusterBytes(), true) <= layout.clusterCount;
        if (fits)
            return OK;
        // Growing stops at MAX_DISK_SECTORS or on any planning error other than TooSmall. A
        // planning error then gets its own code, and a layout that planned but is too small gets
        // ERR_IMAGE_TOO_SMALL.
        if (!grow || diskSectors >= MAX_DISK_SECTORS || (s != fat::Status::Ok && s != fat::Status::TooSmall)) {
            if (s != fat::Status::Ok)
                return planStatus(s, m);
            return fail(ERR_IMAGE_TOO_SMALL, "the files need more room than the image has");
        }
        // Each round adds a quarter, so 40320 sectors become 50400, then 63000, up to
        // MAX_DISK_SECTORS.
        diskSectors = uint32_t(std::min<uint64_t>(uint64_t(diskSectors) * 5 / 4, MAX_DISK_SECTORS));
    }
}

int writeFileStatus(fat::Status s, const std::string& path)
{
    switch (s) {
    case fat::Status::DiskFull: return fail(ERR_IMAGE_TOO_SMALL, "no room left for " + path);
    case fat::Status::RootDirectoryFull: return fail(ERR_ROOT_TOO_SMALL, "no root directory entry left for " + path);
    case fat::Status::NameTooLong: return fail(ERR_FILENAME_TOO_LONG, path + " does not fit 8.3");
    case fat::Status::BadName: return fail(ERR_INVALID_NAME, path + " is not a valid short name");
    case fat::Status::ReadError: return fail(ERR_READ_FAT, "cannot read back the image");
    case fat::Status::WriteError: return fail(ERR_WRITE_FILE, "cannot write " + path + " to the image");
    default: return fail(ERR_WRITE_DIRECTORY_ENTRY, "cannot add " + path + ": " + fat::statusText(s));
    }
}

int copyFile(fat::Volume& volume, const TreeNode& node, const std::string& target)
{
    std::ifstream in(node.source, std::ios::binary);
    if (!in)
        return fail(ERR_OPEN_INSERT_FILE, "cannot open " + utf8(node.source));
    bool shortRead = false;
    // The volume pulls data through this callback. A short read returns false, and eof tells a
    // file that shrank apart from a read error.
    auto source = [&](uint8_t* buffer, size_t size) {
        in.read(reinterpret_cast<char*>(buffer), std::streamsize(size));
        if (size_t(in.gcount()) == size)
            return true;
        shortRead = in.eof();
        return false;
    };
    // checkNames in loadFatMedium has already limited node.size to UINT32_MAX, so the narrowing
    // keeps the value.
    fat::Status s = volume.writeFile(target, uint32_t(node.size), source, fat::dosTimeFromUnix(node.modified));
    if (s == fat::Status::SourceError) {
        if (shortRead)
            return fail(ERR_INSERT_SIZE_MISMATCH, utf8(node.source) + " shrank while it was copied");
        return fail(ERR_READ_INSERT_FILE, "cannot read " + utf8(node.source));
    }
    if (s != fat::Status::Ok)
        return writeFileStatus(s, utf8(node.source));
    // Any byte left after node.size bytes means the file grew after the scan.
    if (in.peek() != std::ifstream::traits_type::eof())
        return fail(ERR_INSERT_SIZE_MISMATCH, utf8(node.source) + " grew while it was copied");
    return OK;
}

int copyTree(fat::Volume& volume, const TreeNode& node, const std::string& target)
{
    for (const auto& child : node.children) {
        // At the root the target is empty, so paths come out as "DIAGS" and then "DIAGS/X.EXE".
        std::string path = target.empty() ? child.name : target + "/" + child.name;
        if (child.directory) {
            // Each folder is made before its children are copied into it, and children go in the
            // order of node.children.
            fat::Status s = volume.makeDirectory(path, fat::dosTimeFromUnix(child.modified));
            if (s == fat::Status::WriteError)
                return fail(ERR_WRITE_DIRECTORY_ENTRY, "cannot write the folder " + path);
            if (s != fat::Status::Ok)
                return writeFileStatus(s, utf8(child.source));
            if (int rc = copyTree(volume, child, path))
                return rc;
        } else if (int rc = copyFile(volume, child, path)) {
            return rc;
        }
    }
    return OK;
}

}  // namespace

int loadFatMedium(const Section& section, const fs::path& package, MediumKind kind, const Request& request,
                  FatMedium& m)
{
    // The reset leaves defaults in place for every key the section does not set.
    m = FatMedium{};
    m.kind = kind;
    bool diskette = kind == MediumKind::Diskette;

    auto root = section.get("Root");
    fs::path folder;
    if (!root)
        return fail(ERR_NO_ROOT_FILES, "the section [" + section.name + "] names no Root folder");
    // packagePath resolves Root against the package folder and refuses a Root that leaves it.
    if (!packagePath(package, *root, folder))
        return fail(ERR_NO_ROOT_FILES, "the Root folder " + *root + " leaves the package folder");
    if (int rc = scanTree(folder, m.root))
        return rc;
    std::vector<std::string> first;
    // First may appear several times, each as a comma-separated list. Names are trimmed, blank
    // ones are skipped, and here only a name too long for 8.3 is refused.
    for (const auto& value : section.all("First")) {
        size_t start = 0;
        for (size_t i = 0; i <= value.size(); ++i) {
            if (i == value.size() || value[i] == ',') {
                std::string name(value.substr(start, i - start));
                name.erase(0, name.find_first_not_of(" \t"));
                // For a blank name the first erase already empties it, and npos + 1 wraps to 0
                // here, so nothing more is removed.
                name.erase(name.find_last_not_of(" \t") + 1);
                if (!name.empty()) {
                    fat::ShortName check;
                    if (fat::makeShortName(name, check) == fat::Status::NameTooLong)
                        return fail(ERR_NAME_83_TOO_LONG, "the First name " + name + " does not fit 8.3");
                    first.push_back(name);
                }
                start = i + 1;
            }
        }
    }
    if (int rc = orderFirst(m.root, first))
        return rc;

    if (auto value = section.get("BootSector")) {
        std::array<uint8_t, 512> sector;
        if (int rc = readBootRecord(package, *value, false, sector))
            return rc;
        m.bootSector = sector;
    }
    if (auto value = section.get("Mbr")) {
        // The MBR is refused before its file is read.
        if (diskette)
            return fail(ERR_MBR_ON_DISKETTE, "a diskette has no MBR");
        std::array<uint8_t, 512> sector;
        if (int rc = readBootRecord(package, *value, true, sector))
            return rc;
        m.mbr = sector;
    }
    if (auto value = section.get("FatType")) {
        if (equalsNoCase(*value, "FAT12"))
            m.fatType = fat::FatType::Fat12;
        else if (equalsNoCase(*value, "FAT16"))
            m.fatType = fat::FatType::Fat16;
        else
            return fail(ERR_FAT_TYPE, "FatType " + *value + " is neither FAT12 nor FAT16");
        if (diskette && m.fatType != fat::FatType::Fat12)
            return fail(ERR_TOO_LARGE_FOR_FAT, "a diskette is always FAT12");
    }
    if (auto value = section.get("ClusterSize")) {
        uint64_t n = 0;
        // n & (n - 1) is zero only for powers of two: 8 passes, while 6 gives 6 & 5 = 4 and is
        // refused. A diskette checks the value but keeps its own cluster size.
        if (!parseNumber(*value, n) || n < 2 || n > 64 || (n & (n - 1)))
            return fail(ERR_CLUSTER_SIZE, "ClusterSize " + *value + " is not 2, 4, 8, 16, 32 or 64");
        if (!diskette)
            m.sectorsPerCluster = uint8_t(n);
    }
    // A diskette keeps 224 root entries whatever an in-range RootEntries says.
    m.rootEntries = diskette ? 224 : 512;
    if (auto value = section.get("RootEntries")) {
        uint64_t n = 0;
        if (!parseNumber(*value, n) || n < 16 || n > 4096)
            return fail(ERR_ROOT_TOO_SMALL, "RootEntries " + *value + " is not between 16 and 4096");
        if (!diskette)
            m.rootEntries = uint16_t(n);
    }
    if (auto value = section.get("Lba")) {
        if (!parseFlag(*value, m.lba))
            return fail(ERR_COMMAND_LINE, "Lba " + *value + " is neither yes nor no");
    }
    if (kind == MediumKind::Flash) {
        // A FLASH image takes its size only from the request. A hard disk takes TotalSectors from
        // the section, a request value overrides it, and 0 means the disk is sized to its content.
        if (!request.totalSectors)
            return fail(ERR_COMMAND_LINE, "a FLASH image needs the total sectors (-t)");
        m.totalSectors = *request.totalSectors;
    } else if (kind == MediumKind::HardDisk) {
        if (auto value = section.get("TotalSectors")) {
            uint64_t n = 0;
            if (!parseNumber(*value, n) || n == 0 || n > UINT32_MAX)
                return fail(ERR_COMMAND_LINE, "TotalSectors " + *value + " is not a sector count");
            m.totalSectors = uint32_t(n);
        }
        if (request.totalSectors)
            m.totalSectors = *request.totalSectors;
        // Lba on a content-sized disk is refused.
        if (m.lba && m.totalSectors == 0)
            return fail(ERR_LBA_NEEDS_TOTAL, "Lba needs TotalSectors");
    }
    m.label = fat::volumeLabel(request.label);
    // A serial number that stays the same for the same medium and label.
    uint32_t hash = 2166136261u;
    for (char c : section.name + "/" + m.label)
        hash = (hash ^ uint8_t(c)) * 16777619u;
    m.serial = hash;

    // The volume label takes a root entry of its own.
    size_t rootNeeded = m.root.children.size() + (m.label.empty() ? 0 : 1);
    if (rootNeeded > m.rootEntries)
        return fail(ERR_ROOT_TOO_SMALL, std::to_string(rootNeeded) + " root entries needed, " +
                                            std::to_string(m.rootEntries) + " available");
    // checkNames also refuses files over 4 GiB, which copyFile depends on.
    return checkNames(m.root, "");
}

int buildFatImage(const FatMedium& m, fat::BlockDevice& device)
{
    uint32_t diskSectors = 0;
    fat::Geometry geometry;
    fat::Layout layout;
    if (int rc = planVolume(m, diskSectors, geometry, layout))
        return rc;
    // Resizing to 0 first drops whatever the device held before it is set to the planned size.
    if (!device.resize(0) || !device.resize(uint64_t(diskSectors) * fat::SECTOR_SIZE))
        return fail(ERR_ZERO_SPACE, "cannot set the image to " + std::to_string(diskSectors) + " sectors");

    uint64_t volumeOffset = 0;
    if (m.kind != MediumKind::Diskette) {
        std::array<uint8_t, 512> mbr{};
        if (m.mbr) {
            mbr = *m.mbr;
        } else {
            const uint8_t handOver[] = {0xCD, 0x18, 0xFA, 0xF4, 0xEB, 0xFD};  // int 18h; cli; hlt; jmp $-1
            std::memcpy(mbr.data(), handOver, sizeof handOver);
        }
        // A disk signature already present in a given MBR is kept. Only an all-zero one is filled
        // from the serial.
        if (!mbr[440] && !mbr[441] && !mbr[442] && !mbr[443])  // disk signature
            std::memcpy(mbr.data() + 440, &m.serial, 4);
        std::array<fat::Partition, 4> table{};
        table[0].active = true;
        table[0].firstSector = PARTITION_START;
        // The single partition runs from PARTITION_START to the last sector of the disk.
        table[0].sectorCount = diskSectors - PARTITION_START;
        // The type depends on the FAT type, the partition's sector count and whether Lba was set.
        table[0].type = fat::partitionType(layout.type, table[0].sectorCount, m.lba);
        fat::writePartitionTable(mbr.data(), table, geometry);
        if (!device.write(0, mbr.data(), mbr.size()))
            return fail(ERR_WRITE_MBR, "cannot write the MBR");
        // The volume is formatted at the partition's start. A diskette's volume starts at byte 0.
        volumeOffset = uint64_t(PARTITION_START) * fat::SECTOR_SIZE;
    }

    std::unique_ptr<fat::Volume> volume;
    fat::Status s = fat::Volume::format(device, volumeOffset, volumeOptions(m, diskSectors, geometry), volume);
    // A write error while formatting counts as a boot-sector failure. Other format errors map as
    // planning errors do.
    if (s == fat::Status::WriteError)
        return fail(ERR_WRITE_BOOT_SECTOR, "cannot write the boot sector and FATs");
    if (s != fat::Status::Ok)
        return planStatus(s, m);
    if (int rc = copyTree(*volume, m.root, ""))
        return rc;
    // A failing flush gives ERR_WRITE_FAT even after every file was copied.
    if (volume->flush() != fat::Status::Ok)
        return fail(ERR_WRITE_FAT, "cannot write the FAT");
    return OK;
}

}  // namespace volbake
