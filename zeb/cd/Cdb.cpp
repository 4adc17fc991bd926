/*
 * Builds the command blocks this program sends to a CD drive and decodes the few fields it reads
 * back, without touching a device. Each builder calls Start, which clears the request and sets the
 * operation code, length, direction, transfer size and time-out. The builder then fills the fields
 * its command needs, in big-endian order, with WriteBigEndian. The decoders pull big-endian values
 * out of returned data with ReadBigEndian. FormatTargetError and FormatWriterEntry turn a status
 * or a storage descriptor into text of fixed size.
 */
#include "Cdb.h"

#include <cstdio>
#include <cstring>

namespace {

// Time-outs in seconds.
constexpr uint32_t kTimeoutTestUnitReady = 10;
constexpr uint32_t kTimeoutPreventAllow = 480;
constexpr uint32_t kTimeoutReadCapacity = 2;
constexpr uint32_t kTimeoutWrite = 60;
constexpr uint32_t kTimeoutSynchronizeCache = 120;
constexpr uint32_t kTimeoutGetConfiguration = 10;
constexpr uint32_t kTimeoutReadDiscInformation = 2;
constexpr uint32_t kTimeoutSendOpc = 60;
constexpr uint32_t kTimeoutModeSelect = 10;
constexpr uint32_t kTimeoutModeSense = 10;
constexpr uint32_t kTimeoutCloseSession = 480;
constexpr uint32_t kTimeoutBlank = 120;
constexpr uint32_t kTimeoutSetCdSpeed = 30;

// Clearing the whole request zeroes the unused command bytes and the returned status and sense. A
// zero length leaves data null whatever pointer is passed.
void Start(ScsiRequest& r, uint8_t op, uint8_t cdbLength, ScsiDirection dir, uint32_t length,
           void* data, uint32_t timeout) {
  std::memset(&r, 0, sizeof r);
  r.cdb[0] = op;
  r.cdbLength = cdbLength;
  r.direction = dir;
  r.transferLength = length;
  r.data = length ? data : nullptr;
  r.timeoutSeconds = timeout;
}

}  // namespace

void CdbTestUnitReady(ScsiRequest& r) {
  Start(r, kOpTestUnitReady, 6, ScsiDirection::None, 0, nullptr, kTimeoutTestUnitReady);
}

void CdbPreventAllowRemoval(ScsiRequest& r, bool prevent) {
  Start(r, kOpPreventAllowRemoval, 6, ScsiDirection::None, 0, nullptr, kTimeoutPreventAllow);
  // Byte 4 bit 0: 1 prevents removal of the medium, 0 allows it.
  r.cdb[4] = prevent ? 1 : 0;
}

void CdbReadCapacity(ScsiRequest& r, void* data8) {
  Start(r, kOpReadCapacity, 10, ScsiDirection::FromDevice, 8, data8, kTimeoutReadCapacity);
}

void CdbWrite10(ScsiRequest& r, uint32_t lba, const void* data, uint32_t byteCount) {
  Start(r, kOpWrite10, 10, ScsiDirection::ToDevice, byteCount, const_cast<void*>(data),
        kTimeoutWrite);
  // The LBA fills bytes 2 to 5. The block count in bytes 7 and 8 is the byte count rounded up to
  // whole 2048-byte sectors, so 16384 bytes give 8 blocks and 2049 bytes give 2.
  WriteBigEndian(&r.cdb[2], 4, lba);
  WriteBigEndian(&r.cdb[7], 2, (byteCount + kCdSectorSize - 1) / kCdSectorSize);
}

void CdbRead10(ScsiRequest& r, uint32_t lba, void* data, uint32_t byteCount) {
  Start(r, kOpRead10, 10, ScsiDirection::FromDevice, byteCount, data, kTimeoutWrite);
  WriteBigEndian(&r.cdb[2], 4, lba);
  WriteBigEndian(&r.cdb[7], 2, (byteCount + kCdSectorSize - 1) / kCdSectorSize);
}

void CdbSynchronizeCache(ScsiRequest& r) {
  Start(r, kOpSynchronizeCache, 10, ScsiDirection::None, 0, nullptr, kTimeoutSynchronizeCache);
}

void CdbGetConfiguration(ScsiRequest& r, void* data, uint16_t allocationLength) {
  Start(r, kOpGetConfiguration, 10, ScsiDirection::FromDevice, allocationLength, data,
        kTimeoutGetConfiguration);
  r.cdb[1] = 0x02;  // only the descriptor of the starting feature (0: profile list)
  // Bytes 7 and 8 repeat the transfer length set by Start, so the drive is told the same buffer
  // size.
  WriteBigEndian(&r.cdb[7], 2, allocationLength);
}

void CdbReadDiscInformation(ScsiRequest& r, void* data4) {
  Start(r, kOpReadDiscInformation, 10, ScsiDirection::FromDevice, 4, data4,
        kTimeoutReadDiscInformation);
  // Four bytes reach byte 2, which holds the disc status and erasable bit read by DiscStatusEmpty
  // and DiscErasable.
  WriteBigEndian(&r.cdb[7], 2, 4);
}

void CdbSendOpc(ScsiRequest& r) {
  Start(r, kOpSendOpcInformation, 10, ScsiDirection::None, 0, nullptr, kTimeoutSendOpc);
  r.cdb[1] = 0x01;  // perform OPC
}

void CdbModeSelect10(ScsiRequest& r, void* parameterList60) {
  // Sends the fixed 60-byte list: the 8-byte header and the write parameters page, as patched by
  // PatchWriteParameters.
  Start(r, kOpModeSelect10, 10, ScsiDirection::ToDevice, kWriteParameterListLength, parameterList60,
        kTimeoutModeSelect);
  r.cdb[1] = 0x10;  // page format
  WriteBigEndian(&r.cdb[7], 2, kWriteParameterListLength);
}

void CdbModeSense10(ScsiRequest& r, uint8_t pageCode, void* data, uint16_t allocationLength) {
  Start(r, kOpModeSense10, 10, ScsiDirection::FromDevice, allocationLength, data,
        kTimeoutModeSense);
  r.cdb[1] = 0x08;                                   // no block descriptors
  r.cdb[2] = static_cast<uint8_t>(0x80 | pageCode);  // default values
  WriteBigEndian(&r.cdb[7], 2, allocationLength);
}

void CdbCloseSession(ScsiRequest& r) {
  Start(r, kOpCloseTrackSession, 10, ScsiDirection::None, 0, nullptr, kTimeoutCloseSession);
  r.cdb[2] = 0x02;  // close session
}

void CdbBlankMinimal(ScsiRequest& r) {
  Start(r, kOpBlank, 12, ScsiDirection::None, 0, nullptr, kTimeoutBlank);
  r.cdb[1] = 0x01;  // minimal blank
}

void CdbSetMaximumCdSpeed(ScsiRequest& r) {
  Start(r, kOpSetCdSpeed, 12, ScsiDirection::None, 0, nullptr, kTimeoutSetCdSpeed);
  WriteBigEndian(&r.cdb[2], 2, 0xFFFF);  // read speed: as fast as possible
  WriteBigEndian(&r.cdb[4], 2, 0xFFFF);  // write speed: as fast as possible
}

uint32_t ReadBigEndian(const uint8_t* bytes, unsigned count) {
  uint32_t value = 0;
  // Stops after four bytes whatever count is, so the value fits in 32 bits; for example 00 00 08
  // 00 reads as 2048.
  for (unsigned i = 0; i < count && i < 4; ++i) value = (value << 8) | bytes[i];
  return value;
}

void WriteBigEndian(uint8_t* bytes, unsigned count, uint32_t value) {
  // Fills from the last byte backwards and keeps only the low count bytes of value: count 2 with
  // 0x12345 writes 23 45.
  for (unsigned i = count; i-- > 0;) {
    bytes[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

int ResultOfStatus(uint8_t scsiStatus) {
  switch (scsiStatus) {
    case kScsiStatusGood:
      return 0;
    case kScsiStatusCheckCondition:
      return -1;
    case kScsiStatusBusy:
      return -2;
    case kScsiStatusReservationConflict:
      return -3;
    default:
      return -4;
  }
}

void FormatTargetError(const ScsiRequest& r, char* out128) {
  static const char kPrefix[] = "Target error trying to execute a SCSI pass through command: ";
  switch (ResultOfStatus(r.scsiStatus)) {
    case 0:
      out128[0] = '\0';
      break;
    case -1:
      // For example, a WRITE (10) failing with sense key 2, ASC 04 and ASCQ 01 ends in "Cmd: 0x2A,
      // Check Condition (02-0401).". snprintf cuts any longer text at 127 characters plus the
      // terminator.
      std::snprintf(out128, 128, "%sCmd: 0x%02X, Check Condition (%02X-%02X%02X).", kPrefix,
                    r.OperationCode(), r.SenseKey(), r.Asc(), r.Ascq());
      break;
    case -2:
      std::snprintf(out128, 128, "%sTarget is busy.", kPrefix);
      break;
    case -3:
      std::snprintf(out128, 128, "%sReservation conflict.", kPrefix);
      break;
    default:
      // Any other status is printed as a decimal number.
      std::snprintf(out128, 128, "%sUnknown error (%d).", kPrefix, r.scsiStatus);
      break;
  }
}

uint16_t SenseCode(const ScsiRequest& r) {
  // ASC 0x04 with ASCQ 0x01 gives 0x0401, which is kAscBecomingReady.
  return static_cast<uint16_t>((r.Asc() << 8) | r.Ascq());
}

uint64_t CapacityFromData(const uint8_t* data8, uint32_t* lastLba) {
  const uint32_t last = ReadBigEndian(data8, 4);
  const uint32_t blockLength = ReadBigEndian(data8 + 4, 4);
  if (lastLba) *lastLba = last;
  // The sum is done in 64 bits, so a last LBA of 0xFFFFFFFF does not wrap to 0. A last LBA of
  // 359999 with 2048-byte blocks gives 737280000 bytes.
  return (static_cast<uint64_t>(last) + 1) * blockLength;
}

uint16_t ProfileFromHeader(const uint8_t* header8) {
  return static_cast<uint16_t>(ReadBigEndian(header8 + 6, 2));
}

uint16_t SecondConfigurationLength(const uint8_t* header8) {
  // The data length in bytes 0 to 3 counts the bytes after itself, so adding 4 gives the whole
  // answer, and 64 bits keep that addition from wrapping. The cap at 8 asks for the header only: a
  // length of 28 gives 32, then 8.
  const uint64_t wanted = static_cast<uint64_t>(ReadBigEndian(header8, 4)) + 4;
  return static_cast<uint16_t>(wanted < 8 ? wanted : 8);
}

// MODE SENSE is sent with block descriptors off, so the page follows the 8-byte header at once and
// page byte n sits at p[8 + n]. Bytes not set here keep the default values that MODE SENSE
// returned.
void PatchWriteParameters(uint8_t* p) {
  p[0] = 0;  // mode data length is reserved in MODE SELECT
  p[1] = 0;
  p[8] &= 0x3F;  // page code without PS and SPF
  p[10] = 0x01;  // Track-At-Once; no test write, no underrun protection
  p[11] = 0x04;  // track mode 4, data, uninterrupted; no next session
  p[12] = 0x08;  // data block type 8: Mode 1, 2048 bytes
  p[13] = 0;     // link size
  p[14] = 0;
  p[15] = 0;  // host application code
  p[16] = 0;  // session format: CD-DA or CD-ROM
  p[17] = 0;
}

namespace {

// Appends " text" (at most max characters of the descriptor string) without
// its trailing blanks.
void AppendField(char* out, size_t outSize, const uint8_t* d, size_t size, uint32_t offset,
                 size_t max) {
  // An offset of 0 marks an absent field, and one at or past the end would read outside the
  // descriptor.
  if (offset == 0 || offset >= size) return;
  size_t n = 0;
  while (n < max && offset + n < size && d[offset + n] != 0) ++n;
  size_t len = std::strlen(out);
  // Each step keeps one byte free for the terminator, so out is cut short rather than overrun.
  if (len + 1 < outSize) out[len++] = ' ';
  for (size_t i = 0; i < n && len + 1 < outSize; ++i) out[len++] = static_cast<char>(d[offset + i]);
  while (len > 0 && out[len - 1] == ' ') --len;
  out[len] = '\0';
}

}  // namespace

void FormatWriterEntry(char letter, const uint8_t* descriptor, size_t size, char* out64) {
  std::snprintf(out64, 64, "(%c:)", letter);
  // Without a descriptor, or with one too short to hold the offset at bytes 16 to 19, the entry is
  // only "(X:)".
  if (!descriptor || size < 20) return;
  // Little-endian offsets of the storage device descriptor.
  auto offsetAt = [&](size_t at) {
    // The top byte is widened to 32 bits before the 24-bit shift, so the promoted int cannot
    // overflow.
    return static_cast<uint32_t>(descriptor[at] | descriptor[at + 1] << 8 |
                                 descriptor[at + 2] << 16 |
                                 static_cast<uint32_t>(descriptor[at + 3]) << 24);
  };
  // The vendor field is cut at 8 characters, then the product at 16; a vendor "VENDOR  " after
  // "(E:)" gives "(E:) VENDOR".
  AppendField(out64, 64, descriptor, size, offsetAt(12), 8);
  AppendField(out64, 64, descriptor, size, offsetAt(16), 16);
}
