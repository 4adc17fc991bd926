/*
 * Turns the firmware version and an image path into the image tool's command line for each medium,
 * and turns the tool's exit code back into a message. ReadFirmwareVersion fills the version buffer
 * that the Build functions take, and VersionLabel swaps dots for underscores for the CD and flash
 * lines. Each Build function formats into a kToolCommandLineSize buffer through FORMAT_BOUNDED
 * with the fatal flag set. ImageToolErrorText instead formats with that flag cleared, and it looks
 * documented codes up in a table indexed by the code itself.
 */
#include "common/ToolCommand.h"

#include <cstring>

#include "common/Config.h"
#include "common/Report.h"

namespace {

// The tool's documented exit codes, by code; gaps (36, 37) are codes it does not document.
constexpr const char* kToolErrors[] = {
    nullptr,
    "Error allocating memory.",                                                        // 1
    "Error creating the image file.",                                                  // 2
    "Error opening the image file.",                                                   // 3
    "Error opening the MBR file.",                                                     // 4
    "Error reading the MBR file.",                                                     // 5
    "Invalid MBR file size.",                                                          // 6
    "Invalid MBR signature.",                                                          // 7
    "Error writing the MBR to the image.",                                             // 8
    "Error opening the boot sector file.",                                             // 9
    "Error reading the boot sector file.",                                             // 10
    "Invalid boot sector size.",                                                       // 11
    "Invalid boot sector signature.",                                                  // 12
    "Error writing the boot sector to the image.",                                     // 13
    "Seek error.",                                                                     // 14
    "Cannot find the root directory specified or no files exist in the directory.",    // 15
    "The size of the root directory specified is too small for the number of files.",  // 16
    "Error restoring the working drive.",                                              // 17
    "Error restoring the working directory.",                                          // 18
    "The number of FAT sectors needed exceeds the amount specified.",                  // 19
    "Image is too small to hold the files specified.",                                 // 20
    "Image too large for the FAT type selected.",                                      // 21
    "Error changing directories.",                                                     // 22
    "No acceptable geometry for the image. Likely the image is too large.",            // 23
    "Error reading the FAT.",                                                          // 24
    "Error writing the FAT.",                                                          // 25
    "Error writing the FAT mirror.",                                                   // 26
    "Error writing a directory entry.",                                                // 27
    "Error opening a file to insert into the image.",                                  // 28
    "The size of the file to insert does not match the file size in the directory.",  // 29
    "Error reading a file to insert into the image.",                                  // 30
    "Error writing a file to the image.",                                              // 31
    "8.3 filename was too long.",                                                      // 32
    "An ordered file was not found in the root directory.",                            // 33
    "CHS total size does not match the image size specified.",                         // 34
    "Invalid name for a directory entry (cannot begin with a space).",                 // 35
    nullptr,                                                                           // 36
    nullptr,                                                                           // 37
    "Error finding a file.",                                                           // 38
    "Error converting a file time to a DOS date/time.",                                // 39
    "Error converting the current time to a file time.",                               // 40
    "Error zeroing space for the file.",                                               // 41
    "Error processing the command line parameters.",                                   // 42
    "The volume type is FAT32 which is not supported.",                                // 43
    "fDetermineDirSize failed to get the file count.",                                 // 44
    "FindNextFile failed.",                                                            // 45
    "The offset to copy into the image cannot be zero.",                               // 46
    "Error closing the master boot record file.",                                      // 47
    "Error closing the boot sector file.",                                             // 48
    "Error closing a file being inserted in the image.",                               // 49
    "Error closing the image file.",                                                   // 50
    "The filename is too long for 8.3 format.",                                        // 51
    "Attempting to allocate more clusters than can be written to the FAT in one command.",  // 52
    "Error retrieving the current directory on the root drive.",                       // 53
    "The path name was too long.",                                                     // 54
    "The length of the Root path is unknown.",                                         // 55
    "Error retrieving the current working directory.",                                 // 56
    "The combined filename and path exceeds the maximum length allowed.",              // 57
    "Invalid disk type specified.",                                                    // 58
    "Help was displayed.",                                                             // 59
    "Write boot volume descriptor failed.",                                            // 60
    "Write primary volume descriptor failed.",                                         // 61
    "Write set terminator descriptor failed.",                                         // 62
    "Write path table failed.",                                                        // 63
    "Write of the boot catalog failed.",                                               // 64
    "Write of the ISO root directory failed.",                                         // 65
    "Write of the ISO readme file failed.",                                            // 66
    "Error retrieving status information for the ISO readme file.",                    // 67
    "The ISO readme name cannot be empty.",                                            // 68
    "Error opening the ISO readme file.",                                              // 69
    "The ISO readme file exceeds the maximum length allowed.",                         // 70
    "Error reading the ISO readme file.",                                              // 71
    "Error retrieving status information for the image file.",                         // 72
    "The image size is not an integral of the CD-ROM sector size.",                    // 73
    "Invalid boot media type for an ISO image.",                                       // 74
    "Attempting to write an MBR on a diskette image.",                                 // 75
    "Invalid FAT type specified. Must be FAT12 or FAT16.",                             // 76
    "Invalid sectors per cluster value specified. Must be 2, 4, 8, 16, 32 or 64.",     // 77
    "Calculated FAT size too small.",                                                  // 78
    "Total sectors must be specified to use the extended partition (LBA) option.",     // 79
};
// The highest code with a slot is the element count minus one: 80 entries, with index 0 unused,
// give 79.
constexpr int kLastToolError = static_cast<int>(sizeof kToolErrors / sizeof kToolErrors[0]) - 1;
// Stops the build when an entry is added or dropped, since every later code would then map to its
// neighbour's message.
static_assert(kLastToolError == 79);

// With a 32-bit unsigned the longest name is "Disk4294967295", 14 characters plus the terminator,
// so 16 bytes hold any number.
constexpr std::size_t kSectionNameSize = 16;

}  // namespace

// version must hold kFirmwareVersionSize bytes. The lookup covers the whole file (null section)
// and matches keys by prefix, so a key such as "OEM Version" also supplies the value, cut to 19
// characters.
void ReadFirmwareVersion(char* version, const char* path) {
  std::strcpy(version, "Unknown");
  // The key's value replaces the default only when there is one.
  ConfigLookup(path ? path : kVersionFile, nullptr, "OEM Ver", true, version,
               kFirmwareVersionSize);
}

// Only '"' is refused: an empty value, spaces and backslashes pass. value must not be null.
bool ToolArgumentAllowed(const char* value) { return std::strchr(value, '"') == nullptr; }

// label must hold kFirmwareVersionSize bytes; for example "A01.02.03" gives "A01_02_03".
void VersionLabel(const char* version, char* label) {
  std::size_t i = 0;
  // i + 1 < size stops after 19 characters, so a longer version is cut and index 19 is left for
  // the terminator.
  for (; version[i] != '\0' && i + 1 < kFirmwareVersionSize; ++i)
    label[i] = version[i] == '.' ? '_' : version[i];
  label[i] = '\0';
}

void BuildCdCommandLine(char* commandLine, const char* version, const char* image) {
  char label[kFirmwareVersionSize];
  VersionLabel(version, label);
  FORMAT_BOUNDED(commandLine, kToolCommandLineSize, true,
                 "volbake.exe zeb.cfg CD -v\"%.11s\" -N\"%.32s\" -i\"%s\"", label, label, image);
}

// The version goes in unchanged, dots included; only its first 11 characters reach -v.
void BuildHddCommandLine(char* commandLine, const char* version, const char* image) {
  FORMAT_BOUNDED(commandLine, kToolCommandLineSize, true,
                 "volbake.exe zeb.cfg HDD -v\"%.11s\" -i\"%s\"", version, image);
}

// Same shape as the HDD line with the DISKETTE keyword, again with the version unchanged.
void BuildDisketteCommandLine(char* commandLine, const char* version, const char* image) {
  FORMAT_BOUNDED(commandLine, kToolCommandLineSize, true,
                 "volbake.exe zeb.cfg DISKETTE -v\"%.11s\" -i\"%s\"", version, image);
}

// Uses the label like the CD line; the sector count goes unquoted as -t in decimal, so 2048 gives
// -t2048.
void BuildFlashCommandLine(char* commandLine, const char* version, unsigned long totalSectors,
                           const char* image) {
  char label[kFirmwareVersionSize];
  VersionLabel(version, label);
  FORMAT_BOUNDED(commandLine, kToolCommandLineSize, true,
                 "volbake.exe zeb.cfg FLASH -v\"%.11s\" -t%lu -i\"%s\"", label, totalSectors,
                 image);
}

void BuildDiskSetCommandLine(char* commandLine, unsigned diskNumber, const char* version,
                             const char* image) {
  char section[kSectionNameSize];
  // The section name is formatted with the fatal flag too, so it stops the program instead of
  // being cut.
  FORMAT_BOUNDED(section, sizeof section, true, "Disk%u", diskNumber);
  FORMAT_BOUNDED(commandLine, kToolCommandLineSize, true,
                 "volbake.exe zeb.cfg \"%s\" -v\"%.11s\" -i\"%s\"", section, version, image);
}

// Checked in order: 0 gives null, kToolNotStarted its own text, and a code from 1 to 79 with a
// table entry gets that entry. Anything else, including 36, 37, 80 and other negative codes, is
// formatted into scratch, and scratch is returned, so scratch must outlive the caller's use of the
// result.
const char* ImageToolErrorText(int code, char* scratch) {
  if (code == 0) return nullptr;
  if (code == kToolNotStarted) return "Volbake failed to start.";
  // code > 0 keeps negative codes out of the table and code <= kLastToolError keeps the index in
  // range; the null check sends the gaps to the generic text.
  if (code > 0 && code <= kLastToolError && kToolErrors[code] != nullptr) return kToolErrors[code];
  // The longest result, with ten digits, is 52 characters, within kToolErrorTextSize. Through the
  // cast a negative code such as -2 prints as 4294967294 with a 32-bit unsigned.
  FORMAT_BOUNDED(scratch, kToolErrorTextSize, false,
                 "Unknown error creating the media image. (%u)", static_cast<unsigned>(code));
  return scratch;
}
