/*
 * Sends SCSI multimedia commands to a drive through a replaceable host object and wraps each
 * command in a small function that returns success, a status or a decoded value. SetCdHost
 * installs a host and returns the one it replaces, and CurrentCdHost falls back to DefaultCdHost
 * while none is installed. Every command goes through SendScsiCommand, which clears the reply
 * fields, calls the host's PassThrough and maps a transport error or SCSI status to an int; in
 * verbose mode it also shows the failure. The helpers build a block with a Cdb* builder, send it
 * and decode the reply. WaitUnitReady and CloseSession retry with host sleeps between attempts.
 */
#include "io.h"

#include <cstdio>
#include <cstring>

#include "CdHost.h"

namespace {
// Not owned; null means DefaultCdHost serves every call.
CdHost* g_host = nullptr;
}  // namespace

// Returning the replaced host lets a scoped installer put it back later, and passing null returns
// to the default host.
CdHost* SetCdHost(CdHost* host) {
  CdHost* previous = g_host;
  g_host = host;
  return previous;
}

CdHost& DefaultCdHost();  // the program's own, defined with the Windows transport

// Resolved on each call, so a host swapped between two commands takes effect on the next one.
CdHost& CurrentCdHost() { return g_host ? *g_host : DefaultCdHost(); }

int SendScsiCommand(ScsiRequest& r, DevHandle device) {
  CdHost& host = CurrentCdHost();
  // Only data-in buffers are cleared, so bytes the device does not return read as zero rather than
  // as leftovers from an earlier command.
  if (r.direction == ScsiDirection::FromDevice && r.data && r.transferLength)
    std::memset(r.data, 0, r.transferLength);
  // Requests are reused across attempts in WaitUnitReady and CloseSession, so stale sense or
  // status from the previous try must not survive into this one.
  std::memset(r.sense, 0, sizeof r.sense);
  r.scsiStatus = 0;

  // A non-zero value means the transport itself failed; it is returned as a positive code and no
  // SCSI status is interpreted.
  const unsigned error = host.PassThrough(device, r);
  if (error != 0) {
    if (host.Verbose())
      host.ShowSystemError(nullptr, error, "DeviceIoControl", "SCSI pass-through command failed");
    return static_cast<int>(error);
  }
  // For example, status 0x02 gives -1, 0x08 gives -2, 0x18 gives -3 and 0x28 gives -4.
  const int result = ResultOfStatus(r.scsiStatus);
  if (result != 0 && host.Verbose()) {
    char text[128];
    FormatTargetError(r, text);
    // The warning is shown only in verbose mode, and the negative result is returned either way.
    host.Box(nullptr, text, "Error", kBoxIconWarning);
  }
  return result;
}

// Tries TEST UNIT READY once, then up to kUnitReadyRetries more times with kUnitReadyWaitMs
// between tries: with 80 and 500 that is at most 81 commands and 40 s of sleeping. Only the two
// becoming-ready sense codes are retried; any other failure returns its code at once.
uint16_t WaitUnitReady(DevHandle device) {
  ScsiRequest r;
  for (unsigned attempt = 0;; ++attempt) {
    CdbTestUnitReady(r);
    if (SendScsiCommand(r, device) == 0) return 0;
    uint16_t code = SenseCode(r);
    // A failure without sense data (the call itself failed, or a status
    // other than CHECK CONDITION) must not read as "ready".
    if (code == 0) code = kAscNotReadyNoCause;
    if (code != kAscBecomingReady && code != kAscNotReadyToReady) return code;
    // The retry limit is checked before the sleep, so the last try returns without a final wait.
    if (attempt == kUnitReadyRetries) return code;
    CurrentCdHost().Sleep(kUnitReadyWaitMs);
  }
}

// On failure this returns 0 and leaves *lastLba untouched; the capacity is (last block + 1) times
// the block length, computed in 64 bits.
uint64_t ReadCapacity(DevHandle device, uint32_t* lastLba) {
  uint8_t data[8];
  ScsiRequest r;
  CdbReadCapacity(r, data);
  if (SendScsiCommand(r, device) != 0) return 0;
  return CapacityFromData(data, lastLba);
}

// Reads the 8-byte configuration header twice: the first read learns the data length, and the
// second asks for SecondConfigurationLength of it, which stays at most 8, so the reply always fits
// in header. If either read fails, the profile stays kProfileCdrw.
uint16_t GetCurrentProfile(DevHandle device) {
  uint8_t header[8] = {};
  ScsiRequest r;
  uint16_t profile = kProfileCdrw;
  CdbGetConfiguration(r, header, sizeof header);
  if (SendScsiCommand(r, device) == 0) {
    // CdbGetConfiguration rebuilds r from scratch, so reusing the first request is fine.
    CdbGetConfiguration(r, header, SecondConfigurationLength(header));
    if (SendScsiCommand(r, device) == 0) profile = ProfileFromHeader(header);
  }
  CdHost& host = CurrentCdHost();
  if (host.Verbose()) {
    char text[32];
    std::snprintf(text, sizeof text, "Current profile: 0x%04X", profile);
    host.Box(nullptr, text, "Verbose message", kBoxIconWarning);
  }
  return profile;
}

bool ReadDiscInformation(DevHandle device, uint8_t* info4) {
  ScsiRequest r;
  CdbReadDiscInformation(r, info4);
  return SendScsiCommand(r, device) == 0;
}

// A failed read of the disc information counts as empty here.
bool IsDiscEmpty(DevHandle device) {
  uint8_t info[4];
  if (!ReadDiscInformation(device, info)) return true;
  return DiscStatusEmpty(info);
}

bool ModeSense10(uint8_t pageCode, DevHandle device, uint8_t* buffer, uint16_t length) {
  ScsiRequest r;
  CdbModeSense10(r, pageCode, buffer, length);
  return SendScsiCommand(r, device) == 0;
}

bool ModeSelect10(DevHandle device, uint8_t* list60) {
  ScsiRequest r;
  CdbModeSelect10(r, list60);
  return SendScsiCommand(r, device) == 0;
}

// Read-modify-write of the write parameters page: sense it into list, change the bytes
// PatchWriteParameters sets, then send the same 60-byte list back with MODE SELECT.
bool SetWriteParameters(DevHandle device) {
  uint8_t list[kWriteParameterListLength];
  if (!ModeSense10(kPageWriteParameters, device, list, sizeof list)) return false;
  PatchWriteParameters(list);
  return ModeSelect10(device, list);
}

namespace {
// Serves commands that take no arguments and move no data.
bool Simple(DevHandle device, void (*build)(ScsiRequest&)) {
  ScsiRequest r;
  build(r);
  return SendScsiCommand(r, device) == 0;
}
}  // namespace

bool SetMaximumCdSpeed(DevHandle device) { return Simple(device, CdbSetMaximumCdSpeed); }
bool SendOpc(DevHandle device) { return Simple(device, CdbSendOpc); }
bool BlankMinimal(DevHandle device) { return Simple(device, CdbBlankMinimal); }
bool SynchronizeCache(DevHandle device) { return Simple(device, CdbSynchronizeCache); }

// Sleeps kCloseSessionWaitMs before every attempt, the first included, for up to
// kCloseSessionAttempts tries; any failure other than NOT READY ends the loop at once.
bool CloseSession(DevHandle device) {
  ScsiRequest r;
  for (unsigned attempt = 0; attempt < kCloseSessionAttempts; ++attempt) {
    CurrentCdHost().Sleep(kCloseSessionWaitMs);
    CdbCloseSession(r);
    if (SendScsiCommand(r, device) == 0) return true;
    if (r.SenseKey() != 2) return false;  // only NOT READY is worth another try
  }
  return false;
}

bool PreventRemoval(DevHandle device, bool prevent) {
  ScsiRequest r;
  CdbPreventAllowRemoval(r, prevent);
  return SendScsiCommand(r, device) == 0;
}

// transferred is written only on success, and it takes the length as the host left it after the
// transfer.
bool Read10(DevHandle device, uint32_t lba, void* buffer, uint32_t byteCount,
            uint32_t* transferred) {
  ScsiRequest r;
  CdbRead10(r, lba, buffer, byteCount);
  if (SendScsiCommand(r, device) != 0) return false;
  if (transferred) *transferred = r.transferLength;
  return true;
}

bool Write10(DevHandle device, uint32_t lba, const void* buffer, uint32_t byteCount,
             uint32_t* transferred) {
  ScsiRequest r;
  CdbWrite10(r, lba, buffer, byteCount);
  if (SendScsiCommand(r, device) != 0) return false;
  if (transferred) *transferred = r.transferLength;
  return true;
}
