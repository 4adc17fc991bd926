// Fake devices for the Wine test build: the device-access interface answered
// from a small scenario file instead of the system. Removable disks and
// diskettes are backed by image files; CD writers are writer models whose
// finished discs are saved as image files.
//
// Scenario file, one drive per line ('#' starts a comment):
//   <letter>: <kind> key=value ...          kind: removable, diskette, fixed, cdwriter, cdrom
// Keys of disks:   image=<file> capacity=<bytes> number=<device number> vendor= product=
//                  label= fs= no-medium fail-write-at=<n-th write, from 0> fail-error=<code>
//                  lock-fails no-volume (no drive letter: only "\\.\PhysicalDriveN")
//                  write-delay-ms=<ms per write> open-fails=<n: opens for writing refused
//                  with a sharing violation before one succeeds>
//                  volume-offset=<bytes: where the line's volume starts on the disk, default 0>
//                  more-volumes=<letter>:<offset>,... (further volumes of the same disk)
//                  ready-after-ms=<ms: the disk answers "becoming ready" until then>
//                  vanish-at-write=<n-th write, from 0: the drive is unplugged there>
// A line "user: standard" makes the user no administrator (default "user: administrator").
//
// The rules of the system that the fake keeps:
// - opens that move data honour the share modes of the other handles of the same disk or
//   volume (ERROR_SHARING_VIOLATION), a locked volume refuses every such open, and a user who
//   is no administrator may open no device for reading or writing (ERROR_ACCESS_DENIED);
// - FSCTL_LOCK_VOLUME is granted only to a volume's one handle that moves data, and closing
//   that handle gives it up; FSCTL_DISMOUNT_VOLUME holds until the volume's last handle closes;
// - a write through a volume handle, or through the disk's handle into a volume's sectors,
//   fails with ERROR_ACCESS_DENIED while that volume is mounted and unlocked;
// - reads and writes through a volume handle start at the volume's offset on the disk;
// - an unplugged drive is no longer listed or opened, and its handles fail with
//   ERROR_DEVICE_NOT_CONNECTED.
// Keys of diskette drives: media-types=<list of 360k, 1.2m, 720k, 1.44m, 2.88m> (default 1.44m)
//                  then=<file>,<file>,... the rest of a set: when a handle that wrote is closed,
//                  the diskette comes out and the next one goes in (the last one stays)
// Keys of CD drives: medium=none|blank-cdr|finalized-cdr|blank-cdrw|used-cdrw|pressed-cd|dvd
//                  ready-after-ms=<ms> never-ready blank-fails disc=<file> vendor= product=
//                  capacity-blocks=<n> write-delay-ms=<ms per WRITE command>
// Values may be quoted ("DiscWriter 52X"); relative files are taken from the
// scenario file's folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/DeviceIo.h"

class FakeDevices final : public DeviceIo {
 public:
  FakeDevices();
  ~FakeDevices() override;

  // Reads a scenario; false with a message in error when a line is wrong.
  bool Load(const char* scenarioPath, std::string* error);
  bool LoadText(const std::string& text, const std::string& baseDir, std::string* error);

  // What the tests look at afterwards.
  unsigned WriteCalls(char letter) const;
  bool Locked(char letter) const;
  bool Dismounted(char letter) const;
  int OpenHandles() const;
  // "lock F:", "dismount F:", "unlock F:" and the first write of each handle ("write
  // PhysicalDrive2", "write A:"), in order.
  std::vector<std::string> Log() const;
  // The drive (any of its letters) is pulled out. More drives come in with LoadText.
  void Unplug(char letter);

  bool UserIsAdministrator() override;

  HANDLE Open(const char* name, DWORD access, DWORD share) override;
  BOOL Close(HANDLE device) override;
  BOOL Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
               DWORD* returned) override;
  BOOL Read(HANDLE device, void* buffer, DWORD size, DWORD* read) override;
  BOOL Write(HANDLE device, const void* buffer, DWORD size, DWORD* written) override;
  BOOL Seek(HANDLE device, LONGLONG offset, DWORD method, LONGLONG* position) override;
  DWORD LogicalDrives() override;
  UINT DriveType(const char* root) override;
  DWORD QueryDosDevice(const char* name, char* target, DWORD size) override;
  BOOL VolumeInformation(const char* root, char* name, DWORD nameSize, DWORD* serial,
                         DWORD* maxComponent, DWORD* flags, char* fileSystem,
                         DWORD fileSystemSize) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Installs fake devices from the scenario named by the environment variable
// ZEB_FAKE_DEVICES, when it is set; true when installed.
bool InstallFakeDevicesFromEnvironment();
