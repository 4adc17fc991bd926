/*
 * Locates the diagnostic partition and opens the FAT volume inside it. readDiskSetting takes the
 * disk image from the environment value when one is given, and otherwise from sysgraft.ini in the
 * tool's folder. Partition::open reads the image's MBR partition table and opens the volume of the
 * first entry of the configured type, after checking the entry against the image size. Partition
 * owns both the device and the volume; volume() may be used only after open returned 0, and close
 * flushes the FATs before closing the image.
 */
#include "Disk.h"

#include "../fat/Mbr.h"
#include "ErrorCodes.h"
#include "Paths.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace sysgraft {

namespace {

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Lowercases only `a`, so `b` must be written in lower case.
bool sameKey(const std::string& a, const char* b)
{
    std::string u;
    for (char c : a)
        u += char(std::tolower(static_cast<unsigned char>(c)));
    return u == b;
}

}  // namespace

DiskSetting readDiskSetting(const fs::path& toolFolder, const char* variable)
{
    DiskSetting setting;
    // A non-empty variable wins outright; the file is not read at all.
    if (variable && *variable) {
        setting.image = hostPath(variable);
        return setting;
    }
    fs::path file = toolFolder / SETTINGS_FILE;
    // A missing file leaves the stream failed, so the loop never runs and the image stays empty.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        // Section headers are skipped, so the keys count in any section; a later key overrides an
        // earlier one.
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (sameKey(key, "disk") && !value.empty()) {
            fs::path p = hostPath(value);
            setting.image = p.is_absolute() ? p : toolFolder / p;
        } else if (sameKey(key, "partitiontype") && !value.empty()) {
            // Base 0 accepts "222", "0xDE" or octal "0336"; 0, unparsable text and values above
            // 255 keep the default type.
            unsigned long type = std::strtoul(value.c_str(), nullptr, 0);
            if (type > 0 && type < 256)
                setting.partitionType = uint8_t(type);
        }
    }
    return setting;
}

int Partition::open(const DiskSetting& setting, std::string& detail)
{
    if (setting.image.empty()) {
        detail = "no disk image configured (SYSGRAFT_DISK or Disk= in sysgraft.ini)";
        return ERR_OPEN_DISK;
    }
    if (!device_.open(setting.image)) {
        detail = "cannot open the disk image " + setting.image.string();
        return ERR_OPEN_DISK;
    }
    uint8_t mbr[fat::SECTOR_SIZE];
    std::array<fat::Partition, 4> table;
    if (device_.size() < fat::SECTOR_SIZE || !device_.read(0, mbr, sizeof mbr) || !fat::readPartitionTable(mbr, table)) {
        detail = "the disk has no partition table";
        return ERR_NO_PARTITION;
    }
    for (const fat::Partition& entry : table) {
        // Entries of another type and empty entries are skipped; the first matching entry ends the
        // search, even when it then fails the checks below.
        if (entry.type != setting.partitionType || entry.sectorCount == 0)
            continue;
        uint64_t start = uint64_t(entry.firstSector) * fat::SECTOR_SIZE;
        uint64_t end = start + uint64_t(entry.sectorCount) * fat::SECTOR_SIZE;
        // Sector 0 holds the MBR itself, so a partition starting there is refused, as is one
        // reaching past the end of the image.
        if (entry.firstSector == 0 || end > device_.size()) {
            detail = "the partition entry lies outside the disk";
            return ERR_DAMAGED;
        }
        fat::Status s = fat::Volume::open(device_, start, volume_);
        if (s != fat::Status::Ok) {
            detail = std::string("the partition holds no usable FAT volume: ") + fat::statusText(s);
            return ERR_DAMAGED;
        }
        if (volume_->layout().totalSectors > entry.sectorCount) {
            // The volume is dropped so volume() cannot reach a volume larger than its partition.
            volume_.reset();
            detail = "the volume is larger than its partition";
            return ERR_DAMAGED;
        }
        return OK;
    }
    detail = "no partition of the diagnostic type in the partition table";
    return ERR_NO_PARTITION;
}

bool Partition::close()
{
    bool ok = true;
    // The FATs are written before the image is closed; `ok` is false when either step failed.
    if (volume_)
        ok = volume_->flush() == fat::Status::Ok;
    volume_.reset();
    if (device_.isOpen())
        ok = device_.close() && ok;
    return ok;
}

}  // namespace sysgraft
