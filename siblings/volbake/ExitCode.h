// Exit codes of the image tool. The numbers are fixed: the media program
// that runs the tool shows a message for each of them.
#pragma once

#include <cstdio>
#include <string>

namespace volbake {

// The values are the process exit codes themselves, so every entry keeps its number, and numbers
// with no entry, such as 17 and 18, stay unassigned. OK being 0 lets callers write `if (int rc =
// ...) return rc;`.
enum ExitCode : int {
    OK = 0,
    ERR_MEMORY = 1,
    ERR_CREATE_IMAGE = 2,
    ERR_OPEN_IMAGE = 3,
    ERR_OPEN_MBR = 4,
    ERR_READ_MBR = 5,
    ERR_MBR_SIZE = 6,
    ERR_MBR_SIGNATURE = 7,
    ERR_WRITE_MBR = 8,
    ERR_OPEN_BOOT_SECTOR = 9,
    ERR_READ_BOOT_SECTOR = 10,
    ERR_BOOT_SECTOR_SIZE = 11,
    ERR_BOOT_SECTOR_SIGNATURE = 12,
    ERR_WRITE_BOOT_SECTOR = 13,
    ERR_SEEK = 14,
    ERR_NO_ROOT_FILES = 15,
    ERR_ROOT_TOO_SMALL = 16,
    ERR_FAT_SECTORS = 19,
    ERR_IMAGE_TOO_SMALL = 20,
    ERR_TOO_LARGE_FOR_FAT = 21,
    ERR_CHANGE_DIRECTORY = 22,
    ERR_NO_GEOMETRY = 23,
    ERR_READ_FAT = 24,
    ERR_WRITE_FAT = 25,
    ERR_WRITE_FAT_MIRROR = 26,
    ERR_WRITE_DIRECTORY_ENTRY = 27,
    ERR_OPEN_INSERT_FILE = 28,
    ERR_INSERT_SIZE_MISMATCH = 29,
    ERR_READ_INSERT_FILE = 30,
    ERR_WRITE_FILE = 31,
    ERR_NAME_83_TOO_LONG = 32,
    ERR_ORDERED_FILE_MISSING = 33,
    ERR_CHS_MISMATCH = 34,
    ERR_INVALID_NAME = 35,
    ERR_FIND_FILE = 38,
    ERR_FILE_TIME = 39,
    ERR_CURRENT_TIME = 40,
    // This code is also used when the image device cannot be set to its planned size.
    ERR_ZERO_SPACE = 41,
    // This code also covers bad values in a configuration section, such as Lba or TotalSectors,
    // and a FLASH image given without -t.
    ERR_COMMAND_LINE = 42,
    ERR_FAT32 = 43,
    ERR_FILE_COUNT = 44,
    ERR_FIND_NEXT = 45,
    ERR_ZERO_OFFSET = 46,
    ERR_CLOSE_MBR = 47,
    ERR_CLOSE_BOOT_SECTOR = 48,
    ERR_CLOSE_INSERT_FILE = 49,
    ERR_CLOSE_IMAGE = 50,
    ERR_FILENAME_TOO_LONG = 51,
    ERR_TOO_MANY_CLUSTERS = 52,
    ERR_PATH_TOO_LONG = 54,
    ERR_INVALID_DISK_TYPE = 58,
    HELP_DISPLAYED = 59,
    ERR_WRITE_BOOT_DESCRIPTOR = 60,
    ERR_WRITE_PRIMARY_DESCRIPTOR = 61,
    ERR_WRITE_TERMINATOR = 62,
    ERR_WRITE_PATH_TABLE = 63,
    ERR_WRITE_BOOT_CATALOG = 64,
    ERR_WRITE_ISO_DIRECTORY = 65,
    ERR_WRITE_README = 66,
    ERR_STAT_README = 67,
    ERR_README_NAME_EMPTY = 68,
    ERR_OPEN_README = 69,
    ERR_README_TOO_LONG = 70,
    ERR_READ_README = 71,
    ERR_STAT_BOOT_IMAGE = 72,
    ERR_BOOT_IMAGE_SIZE = 73,
    ERR_BOOT_MEDIA_TYPE = 74,
    ERR_MBR_ON_DISKETTE = 75,
    ERR_FAT_TYPE = 76,
    ERR_CLUSTER_SIZE = 77,
    ERR_FAT_TOO_SMALL = 78,
    ERR_LBA_NEEDS_TOTAL = 79,
};

// Says on standard error what went wrong and returns the exit code for it.
inline int fail(int code, const std::string& text)
{
    // Each message gets the "volbake:" prefix and a newline. Returning the code lets a caller
    // report and exit in one `return fail(...)`.
    std::fprintf(stderr, "volbake: %s\n", text.c_str());
    return code;
}

}  // namespace volbake
