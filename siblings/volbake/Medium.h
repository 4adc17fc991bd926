// What the command line asks for, and the kinds of medium a section builds.
#pragma once

#include "Config.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace volbake {

enum class MediumKind { Diskette, HardDisk, Flash, Cd };

struct Request {
    std::filesystem::path config;
    std::string section;
    std::string label;                     // -v
    std::string volumeName;                // -N
    std::optional<uint32_t> totalSectors;  // -t
    std::filesystem::path image;           // -i
};

// The medium a section describes: its "Media" key, else its name (CD, HDD,
// FLASH, DISKETTE, Disk1 ...). None for anything else.
std::optional<MediumKind> mediumKind(const Section& section);

// Numbers from the configuration: decimal, or hexadecimal after 0x.
bool parseNumber(std::string_view text, uint64_t& value);
// yes/no, true/false, on/off, 1/0.
bool parseFlag(std::string_view text, bool& value);

// Reads a 512-byte boot record (boot sector or MBR) of the package. The
// codes are those of the boot sector; `mbr` selects the MBR ones.
int readBootRecord(const std::filesystem::path& package, std::string_view value, bool mbr,
                   std::array<uint8_t, 512>& sector);

}  // namespace volbake
