/*
 * These routines wrap device control calls made through Devices(), and they report a failure in
 * verbose mode only. FindVolumesOfDisk walks drive letters A to Z and keeps each removable drive
 * whose storage device number matches the disk. FindVolumeOfDisk takes the first of those drives.
 */
#include "media/DiskIo.h"

#include "common/DeviceIo.h"
#include "common/Report.h"
#include "common/Switches.h"

bool LockVolume(HANDLE volume, bool lock) {
  DWORD returned = 0;
  if (Devices().Control(volume, lock ? FSCTL_LOCK_VOLUME : FSCTL_UNLOCK_VOLUME, nullptr, 0,
                        nullptr, 0, &returned)) {
    return true;
  }
  // The failure is only reported; the caller decides whether to continue.
  ReportLastError(ReportMode::VerboseOnly, "DeviceIoControl",
                  lock ? "Lock volume failed" : "Unlock volume failed");
  return false;
}

bool UpdateDiskProperties(HANDLE disk) {
  DWORD returned = 0;
  if (Devices().Control(disk, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &returned)) {
    return true;
  }
  // The error is taken before the verbose test, ahead of any call that could change it.
  const DWORD error = ::GetLastError();
  if (switches::verbose) {
    char text[kSystemErrorTextSize];
    FormatSystemError(error, "DeviceIoControl", text);
    ::MessageBoxA(::GetActiveWindow(), text, "Update disk properties failed",
                  MB_OK | MB_ICONWARNING);
  }
  return false;
}

std::vector<std::string> FindVolumesOfDisk(DWORD diskNumber) {
  std::vector<std::string> found;
  DeviceIo& devices = Devices();
  // Bit 0 is A, so C is bit 2.
  const DWORD letters = devices.LogicalDrives();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!(letters & (1u << (letter - 'A')))) continue;
    const char root[] = {letter, ':', '\\', '\0'};
    // Only removable drives are considered; a volume of another drive type is never returned, even
    // if it lies on the disk.
    if (devices.DriveType(root) != DRIVE_REMOVABLE) continue;
    // Without a trailing backslash, the path names the volume itself rather than its root folder.
    const char volume[kVolumePathSize] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
    // No access rights: the query needs none, and the volume may be in use.
    const HANDLE handle = devices.Open(volume, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle == INVALID_HANDLE_VALUE) continue;
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    // The type and number are tested only when the query succeeded; otherwise the zeroed record is
    // never read.
    const bool matches = devices.Control(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                         &number, sizeof number, &returned) &&
                         number.DeviceType == FILE_DEVICE_DISK &&
                         number.DeviceNumber == diskNumber;
    // The handle is closed whether or not the drive matched.
    devices.Close(handle);
    if (matches) found.emplace_back(volume);
  }
  return found;
}

bool FindVolumeOfDisk(DWORD diskNumber, char* path) {
  const std::vector<std::string> volumes = FindVolumesOfDisk(diskNumber);
  if (volumes.empty()) return false;
  // Copies all seven bytes, terminator included. Every found path is exactly six characters, so
  // the copy never reads past the string.
  for (std::size_t i = 0; i < kVolumePathSize; ++i) path[i] = volumes[0].c_str()[i];
  return true;
}

bool QueryStorageDescriptor(HANDLE device, STORAGE_DESCRIPTOR_HEADER* buffer) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  DWORD returned = 0;
  // buffer->Size is passed as the output length, so the caller must set it before the call.
  return Devices().Control(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer,
                           buffer->Size, &returned) != FALSE;
}
