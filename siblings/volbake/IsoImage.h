// CD images: ISO 9660 (level 1 names) in 2048-byte sectors, bootable through
// an El Torito catalog that starts a 1.44 MB diskette image or a
// no-emulation boot program.
#pragma once

#include "../fat/BlockDevice.h"
#include "Config.h"
#include "Medium.h"
#include "Tree.h"

#include <optional>
#include <vector>

namespace volbake {

constexpr uint32_t CD_SECTOR = 2048;
constexpr uint32_t DISKETTE_BYTES = 1474560;
constexpr uint64_t MAX_README_BYTES = 65536;

enum class BootMedia { None, Floppy, NoEmulation };

struct InlineFile {
    std::string name;  // on the CD
    std::vector<uint8_t> data;
};

struct IsoMedium {
    TreeNode root;
    std::string volumeName;
    std::optional<InlineFile> readme;
    BootMedia boot = BootMedia::None;
    InlineFile bootImage;
    int64_t created = 0;  // seconds since 1970, UTC
};

int loadIsoMedium(const Section& section, const std::filesystem::path& package, const Request& request,
                  IsoMedium& medium);

// Writes the whole image from offset 0 of the device and sets its length.
int buildIsoImage(const IsoMedium& medium, fat::BlockDevice& device);

}  // namespace volbake
