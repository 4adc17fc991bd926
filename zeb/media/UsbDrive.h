// What the USB flash drive installer decides without touching Windows: which drives it offers,
// the text of a drive's entry, and how much of a drive the image covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Drives offered: more than kUsbMinBytes and fewer than kUsbMaxBytes.
constexpr uint64_t kUsbMinBytes = 3000000;
constexpr uint64_t kUsbMaxBytes = 17000000000ull;
// The largest image: one FAT16 partition of 0x3F0000 sectors, so the last sector is 0x3EFFFF.
constexpr uint32_t kFlashLastSectorLimit = 0x3EFFFF;
constexpr uint32_t kFlashSectorSize = 512;
// An entry of the drive list, with its terminator.
constexpr std::size_t kUsbEntrySize = 128;

// The drive's capacity in bytes from READ CAPACITY's answer, in 64 bits.
inline uint64_t DriveCapacity(uint32_t lastSector, uint32_t blockLength) {
  return (uint64_t{lastSector} + 1) * blockLength;
}

// True when a drive of this many bytes may be offered.
inline bool UsbSizeAllowed(uint64_t capacity) {
  return capacity > kUsbMinBytes && capacity < kUsbMaxBytes;
}

// The pieces of an entry; null (or 0 for the letter) leaves a piece out.
struct UsbEntryPieces {
  char letter = 0;                    // drive letter of the drive's volume
  const char* fileSystem = nullptr;   // with label: the volume information, both or neither
  const char* label = nullptr;
  uint64_t capacity = 0;              // bytes
  const char* vendor = nullptr;       // storage descriptor texts
  const char* product = nullptr;
  const char* revision = nullptr;
};

// "(E:) [FAT:LABEL] 2000MB - VENDOR PRODUCT REV" into out (kUsbEntrySize characters); trailing
// blanks are taken off after each descriptor text.
void BuildUsbEntryText(const UsbEntryPieces& pieces, char* out);

// The physical disk number in "PhysicalDrive<n>"; false when the name is not one or the number
// does not read as a decimal integer.
bool PhysicalDriveNumber(const char* dosName, unsigned long* number);

// What tells one drive from another when the list is filled again: the disk number together
// with the size and the descriptor's vendor, product and revision ("ACME Flash Disk 1.0").
// The list is sorted, so a position in it says nothing once a drive comes or goes.
struct UsbDriveIdentity {
  unsigned long number = 0;
  uint64_t capacity = 0;
  std::string description;

  bool operator==(const UsbDriveIdentity& other) const {
    return number == other.number && capacity == other.capacity &&
           description == other.description;
  }
  bool operator!=(const UsbDriveIdentity& other) const { return !(*this == other); }
};

// "VENDOR PRODUCT REV" as the entry shows it, trailing blanks taken off (nulls leave pieces out).
std::string UsbDescription(const char* vendor, const char* product, const char* revision);

// The position of the drive with this identity among drives, or -1 when it is not there.
int FindUsbDrive(const std::vector<UsbDriveIdentity>& drives, const UsbDriveIdentity& wanted);
