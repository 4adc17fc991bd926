/*
 * Helpers for reading a medium section. mediumKind picks the kind of image, and parseNumber and
 * parseFlag turn configuration text into values. readBootRecord loads and checks a 512-byte boot
 * record from the package. It goes through packagePath, so an absolute or climbing path fails
 * before any file is opened, and each failure has its own MBR or boot-sector exit code.
 */
#include "Medium.h"

#include "ExitCode.h"
#include "Tree.h"

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace volbake {

std::optional<MediumKind> mediumKind(const Section& section)
{
    // The Media key wins over the section name, so a section [Extra] with Media=CD builds a CD.
    std::string name = section.get("Media").value_or(section.name);
    if (equalsNoCase(name, "CD"))
        return MediumKind::Cd;
    if (equalsNoCase(name, "HDD"))
        return MediumKind::HardDisk;
    if (equalsNoCase(name, "FLASH"))
        return MediumKind::Flash;
    if (equalsNoCase(name, "DISKETTE"))
        return MediumKind::Diskette;
    // Only longer names count: Disk12 or diskA become a diskette, while Disk alone falls through
    // to none.
    if (name.size() > 4 && equalsNoCase(name.substr(0, 4), "Disk")) {
        // Disk1 ... Disk9 and the names a diskette set counts on to (Disk:).
        return MediumKind::Diskette;
    }
    return std::nullopt;
}

bool parseNumber(std::string_view text, uint64_t& value)
{
    int base = 10;
    // The prefix needs a digit after it: "0x" alone stays decimal and then fails on the x, while
    // "0x1F" gives 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Refuses a digit that would carry value * base + digit past UINT64_MAX, so the result
        // never wraps; signs and spaces fail as non-digits.
        if (value > (UINT64_MAX - digit) / base)
            return false;
        value = value * base + digit;
    }
    return true;
}

bool parseFlag(std::string_view text, bool& value)
{
    for (auto yes : {"yes", "true", "on", "1"})
        if (equalsNoCase(text, yes))
            return value = true;
    for (auto no : {"no", "false", "off", "0"})
        if (equalsNoCase(text, no)) {
            value = false;
            return true;
        }
    return false;
}

int readBootRecord(const fs::path& package, std::string_view value, bool mbr, std::array<uint8_t, 512>& sector)
{
    const char* what = mbr ? "MBR" : "boot sector";
    fs::path path;
    if (!packagePath(package, value, path)) {
        std::fprintf(stderr, "volbake: the %s path %.*s leaves the package folder\n", what, int(value.size()),
                     value.data());
        return mbr ? ERR_OPEN_MBR : ERR_OPEN_BOOT_SECTOR;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "volbake: cannot open the %s file %s\n", what, utf8(path).c_str());
        return mbr ? ERR_OPEN_MBR : ERR_OPEN_BOOT_SECTOR;
    }
    char extra;
    in.read(reinterpret_cast<char*>(sector.data()), sector.size());
    if (in.bad()) {
        std::fprintf(stderr, "volbake: cannot read the %s file %s\n", what, utf8(path).c_str());
        return mbr ? ERR_READ_MBR : ERR_READ_BOOT_SECTOR;
    }
    // A short file leaves gcount below 512, and a longer one still yields the extra byte, so files
    // of 511 and 513 bytes both fail here.
    if (size_t(in.gcount()) != sector.size() || in.read(&extra, 1).gcount() != 0) {
        std::fprintf(stderr, "volbake: the %s file %s is not 512 bytes long\n", what, utf8(path).c_str());
        return mbr ? ERR_MBR_SIZE : ERR_BOOT_SECTOR_SIZE;
    }
    bool signature = sector[510] == 0x55 && sector[511] == 0xAA;
    // A boot sector also begins with a jump over the parameter block.
    bool jump = mbr || sector[0] == 0xE9 || (sector[0] == 0xEB && sector[2] == 0x90);
    if (!signature || !jump) {
        std::fprintf(stderr, "volbake: the %s file %s has no valid signature\n", what, utf8(path).c_str());
        return mbr ? ERR_MBR_SIGNATURE : ERR_BOOT_SECTOR_SIGNATURE;
    }
    return OK;
}

}  // namespace volbake
