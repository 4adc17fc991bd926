// One SCSI command as the CD layer sees it, free of any Windows type: the
// command block, where its data goes and how long it may take, and what came
// back. The Windows transport copies it into the pass-through record and back.
#pragma once

#include <cstdint>

enum class ScsiDirection : uint8_t {
  ToDevice = 0,    // data out
  FromDevice = 1,  // data in
  None = 2,        // no data phase
};

// SCSI status bytes the layer tells apart.
enum : uint8_t {
  kScsiStatusGood = 0x00,
  kScsiStatusCheckCondition = 0x02,
  kScsiStatusBusy = 0x08,
  kScsiStatusReservationConflict = 0x18,
};

// Sense bytes kept with each command (fixed format).
constexpr unsigned kSenseLength = 32;

struct ScsiRequest {
  uint8_t cdb[16];
  uint8_t cdbLength;
  ScsiDirection direction;
  uint32_t transferLength;  // bytes asked for; on return bytes moved
  uint32_t timeoutSeconds;
  void* data;                   // caller's buffer, transferLength bytes
  uint8_t scsiStatus;           // returned
  uint8_t sense[kSenseLength];  // returned fixed-format sense

  uint8_t OperationCode() const { return cdb[0]; }
  uint8_t SenseKey() const { return sense[2]; }
  uint8_t Asc() const { return sense[12]; }
  uint8_t Ascq() const { return sense[13]; }
};

// Opaque device handle (a Windows HANDLE in the program).
using DevHandle = void*;
