// What the CD layers need from the world around them: the pass-through
// transport, the user, the clock, the drives and the image file. The program
// uses the Windows host (CdHostWin32.cpp); tests put a model behind it.
#pragma once

#include <cstdint>

#include "ScsiRequest.h"

// Message box types and answers, as the system numbers them.
enum : unsigned {
  kBoxOk = 0x00,
  kBoxOkCancel = 0x01,
  kBoxIconError = 0x10,
  kBoxIconWarning = 0x30,
  kBoxIconInformation = 0x40,
};
enum : int { kAnswerOk = 1, kAnswerCancel = 2 };

// Drive types of GetDriveType that matter here.
enum : unsigned { kDriveTypeCdrom = 5 };

class CdHost {
 public:
  virtual ~CdHost() = default;

  // Sends one command. Returns 0 when the device-control call worked (the
  // SCSI status, sense and transferred length are then in r), otherwise
  // the system error code of the failed call.
  virtual unsigned PassThrough(DevHandle device, ScsiRequest& r) = 0;

  virtual bool Verbose() const = 0;
  // A message box owned by owner (null: no owner); returns kAnswerOk or
  // kAnswerCancel.
  virtual int Box(void* owner, const char* text, const char* caption, unsigned type) = 0;
  // The system text of a failed call, "<what> failed with error <code>...".
  virtual void ShowSystemError(void* owner, unsigned code, const char* what,
                               const char* caption) = 0;
  // ReportLastError in its always-shown mode.
  virtual void ReportLastError(void* owner, const char* what, const char* caption) = 0;
  virtual void Sleep(unsigned milliseconds) = 0;

  // Drives: bit mask of the letters in use, the type of "X:\", opening
  // "\\.\X:" for reading and writing (shareWrite adds write sharing to read
  // sharing; null on failure), the storage descriptor, closing.
  virtual uint32_t LogicalDrives() = 0;
  virtual unsigned DriveType(char letter) = 0;
  virtual DevHandle OpenDrive(char letter, bool shareWrite) = 0;
  virtual bool QueryStorageDescriptor(DevHandle device, uint8_t* buffer, uint32_t size) = 0;
  virtual void CloseDrive(DevHandle device) = 0;

  // The image file, read in order from its start.
  virtual void* OpenImage(const char* path) = 0;  // null on failure
  virtual uint64_t ImageSize(void* image) = 0;
  virtual bool ReadImage(void* image, void* buffer, uint32_t size, uint32_t* read) = 0;
  virtual void CloseImage(void* image) = 0;

  // Posting to the burn dialog: percentage (0 for no change) and status text
  // (null for no change; texts are string constants), then the end.
  virtual void PostBurnStatus(void* owner, int percent, const char* text) = 0;
  virtual void PostBurnDone(void* owner) = 0;
  virtual void HideWindow(void* owner) = 0;
};

// The host in use, and replacing it (tests). Returns the previous one.
CdHost& CurrentCdHost();
CdHost* SetCdHost(CdHost* host);
