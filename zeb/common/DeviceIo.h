// The one way zeb reaches devices: opening devices and volumes, the I/O
// controls it issues, reads and writes on device handles, drive letters and
// types, DOS device names and volume information. The program uses the
// system's implementation; the Wine test build can put a scenario of fake
// removable disks, diskettes and CD writers in its place.
#pragma once

#include <windows.h>

class DeviceIo {
 public:
  virtual ~DeviceIo() = default;

  // CreateFile on a device or volume name ("\\.\X:", "\\.\PhysicalDriveN") with OPEN_EXISTING.
  // INVALID_HANDLE_VALUE with the last error set on failure.
  virtual HANDLE Open(const char* name, DWORD access, DWORD share) = 0;
  virtual BOOL Close(HANDLE device) = 0;
  // DeviceIoControl, synchronous.
  virtual BOOL Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* returned) = 0;
  virtual BOOL Read(HANDLE device, void* buffer, DWORD size, DWORD* read) = 0;
  virtual BOOL Write(HANDLE device, const void* buffer, DWORD size, DWORD* written) = 0;
  // SetFilePointerEx.
  virtual BOOL Seek(HANDLE device, LONGLONG offset, DWORD method, LONGLONG* position) = 0;

  virtual DWORD LogicalDrives() = 0;
  // GetDriveType of a root such as "X:\".
  virtual UINT DriveType(const char* root) = 0;
  // QueryDosDevice of a name such as "X:"; characters stored (0 on failure).
  virtual DWORD QueryDosDevice(const char* name, char* target, DWORD size) = 0;
  // GetVolumeInformation of a root such as "X:\"; any output may be null.
  virtual BOOL VolumeInformation(const char* root, char* name, DWORD nameSize, DWORD* serial,
                                 DWORD* maxComponent, DWORD* flags, char* fileSystem,
                                 DWORD fileSystemSize) = 0;
  // Whether the calling user's token is a member of the built-in Administrators group (false
  // also when that cannot be found out).
  virtual bool UserIsAdministrator() = 0;
};

// The implementation in use: the system's unless a test installed another.
DeviceIo& Devices();
// Installs an implementation (null: back to the system's); returns the previous one.
DeviceIo* SetDevices(DeviceIo* devices);
// The system's own implementation.
DeviceIo& SystemDevices();
