// Exit codes of the partition tool and their texts. The media program shows the same texts for
// the same codes, so the numbers are fixed.
#pragma once

namespace sysgraft {

enum ExitCode : int {
    OK = 0,
    ABSENT = 1,                  // IFEXISTS: the path is not on the partition
    ERR_NO_PARTITION = 700,      // no diagnostic partition in the disk's partition table
    ERR_DAMAGED = 701,           // the partition holds no readable FAT12/FAT16 volume
    ERR_OPEN_DISK = 702,         // the disk (image) cannot be opened, or no disk is configured
    ERR_BROKEN_CHAIN = 703,      // a cluster chain or directory of the volume is broken
    ERR_WRITE = 710,             // a write to the partition failed
    ERR_BAD_NAME = 712,          // a name that cannot be an 8.3 name on the partition
    ERR_LOCATE_DIRECTORY = 714,  // a read failed while walking the directories
    ERR_DIRECTORY_EXISTS = 716,
    ERR_FILE_EXISTS = 717,
    ERR_PATH_NOT_FOUND = 718,    // also: a partition path that leaves the partition (refused)
    ERR_FILE_NOT_FOUND = 726,
    ERR_DELETE = 729,
    ERR_DISK_FULL = 730,
    ERR_READ = 734,
    ERR_ROOT_FULL = 735,
    ERR_DIRECTORY_NOT_EMPTY = 737,
    ERR_COMMAND_LINE = 742,      // unknown command, wrong number of arguments, no /TDE
    ERR_LOCAL_NOT_FOUND = 746,   // a hard-disk source is missing or refused
    ERR_LOCAL_WRITE = 747,       // a hard-disk destination cannot be written or is refused
};

// The text the media program shows for a code.
const char* exitCodeText(int code);

}  // namespace sysgraft
