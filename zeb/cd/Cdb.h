// Command blocks of the multimedia command set this program sends, and the
// small decoders of what the drive returns. Nothing here touches a device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ScsiRequest.h"

// Operation codes.
enum : uint8_t {
  kOpTestUnitReady = 0x00,
  kOpPreventAllowRemoval = 0x1E,
  kOpReadCapacity = 0x25,
  kOpRead10 = 0x28,
  kOpWrite10 = 0x2A,
  kOpSynchronizeCache = 0x35,
  kOpGetConfiguration = 0x46,
  kOpReadDiscInformation = 0x51,
  kOpSendOpcInformation = 0x54,
  kOpModeSelect10 = 0x55,
  kOpModeSense10 = 0x5A,
  kOpCloseTrackSession = 0x5B,
  kOpBlank = 0xA1,
  kOpSetCdSpeed = 0xBB,
};

// Sizes and codes the layer relies on.
constexpr uint32_t kCdSectorSize = 2048;
constexpr uint32_t kWriteParameterListLength = 60;  // header + write parameters page
constexpr uint8_t kPageWriteParameters = 0x05;
constexpr uint8_t kPageCapabilities = 0x2A;
constexpr uint16_t kProfileCdr = 0x0009;
constexpr uint16_t kProfileCdrw = 0x000A;
constexpr uint16_t kAscBecomingReady = 0x0401;
constexpr uint16_t kAscNotReadyToReady = 0x2800;
constexpr uint16_t kAscNotReadyNoCause = 0x0400;

// Builders: each clears the request and fills the command block, the data
// direction, the transfer length and the time-out.
void CdbTestUnitReady(ScsiRequest& r);
void CdbPreventAllowRemoval(ScsiRequest& r, bool prevent);
void CdbReadCapacity(ScsiRequest& r, void* data8);
void CdbWrite10(ScsiRequest& r, uint32_t lba, const void* data, uint32_t byteCount);
void CdbRead10(ScsiRequest& r, uint32_t lba, void* data, uint32_t byteCount);
void CdbSynchronizeCache(ScsiRequest& r);
void CdbGetConfiguration(ScsiRequest& r, void* data, uint16_t allocationLength);
void CdbReadDiscInformation(ScsiRequest& r, void* data4);
void CdbSendOpc(ScsiRequest& r);
void CdbModeSelect10(ScsiRequest& r, void* parameterList60);
void CdbModeSense10(ScsiRequest& r, uint8_t pageCode, void* data, uint16_t allocationLength);
void CdbCloseSession(ScsiRequest& r);
void CdbBlankMinimal(ScsiRequest& r);
void CdbSetMaximumCdSpeed(ScsiRequest& r);

// Unsigned big-endian value of count (1 to 4) bytes.
uint32_t ReadBigEndian(const uint8_t* bytes, unsigned count);
void WriteBigEndian(uint8_t* bytes, unsigned count, uint32_t value);

// Result of a command from its SCSI status: 0 GOOD, -1 CHECK CONDITION,
// -2 BUSY, -3 RESERVATION CONFLICT, -4 anything else.
int ResultOfStatus(uint8_t scsiStatus);

// The text shown (verbose only) for a status other than GOOD, formatted
// into 128 characters; empty for GOOD.
void FormatTargetError(const ScsiRequest& r, char* out128);

// (ASC << 8) | ASCQ of the request's sense data.
uint16_t SenseCode(const ScsiRequest& r);

// Capacity in bytes from READ CAPACITY data: (last LBA + 1) * block length.
uint64_t CapacityFromData(const uint8_t* data8, uint32_t* lastLba);

// Current profile from a GET CONFIGURATION header (bytes 6-7).
uint16_t ProfileFromHeader(const uint8_t* header8);
// Allocation length of the second GET CONFIGURATION: data length + 4, at most 8.
uint16_t SecondConfigurationLength(const uint8_t* header8);

// Disc information byte 2: disc status (bits 0-1) and the erasable bit (bit 4).
inline bool DiscStatusEmpty(const uint8_t* info4) { return (info4[2] & 0x03) == 0; }
inline bool DiscErasable(const uint8_t* info4) { return (info4[2] & 0x10) != 0; }

// Turns the MODE SENSE answer of the write parameters page (60 bytes: header
// then page) into the MODE SELECT list for one Track-At-Once Mode 1 data
// track with the session closed for good.
void PatchWriteParameters(uint8_t* list60);

// Capabilities page answer (12 bytes with the header): the drive writes CD-R
// or CD-RW.
inline bool CapabilitiesCanWriteCd(const uint8_t* data12) { return (data12[11] & 0x03) != 0; }

// Writer list entry "(X:) vendor product" from a storage device descriptor
// (the vendor and product offsets at bytes 12 and 16), each part at most 8
// and 16 characters with trailing blanks removed. out holds 64 characters.
void FormatWriterEntry(char letter, const uint8_t* descriptor, size_t descriptorSize, char* out64);
