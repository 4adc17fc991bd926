// Small device routines around the raw copy: locking a volume, making the system reread a disk
// just written, finding the drive letter of a physical disk, and a device's storage descriptor.
// All of them go through the device-access interface (common/DeviceIo.h).
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <string>
#include <vector>

// "\\.\X:" and its terminator.
constexpr std::size_t kVolumePathSize = 7;

// FSCTL_LOCK_VOLUME (lock) or FSCTL_UNLOCK_VOLUME. A failure is reported in verbose mode only
// ("Lock volume failed" / "Unlock volume failed"); callers go on either way.
bool LockVolume(HANDLE volume, bool lock);

// IOCTL_DISK_UPDATE_PROPERTIES: the system rereads the partition table just written. A failure
// is reported in verbose mode only ("Update disk properties failed").
bool UpdateDiskProperties(HANDLE disk);

// The first drive letter, A to Z, that is a removable drive on disk diskNumber: its path
// "\\.\X:" in path (kVolumePathSize characters). False when there is none.
bool FindVolumeOfDisk(DWORD diskNumber, char* path);
// Every such drive letter of the disk, A to Z: a stick may carry several volumes, and each of
// them must be locked and dismounted before the disk is written.
std::vector<std::string> FindVolumesOfDisk(DWORD diskNumber);

// The device's standard storage descriptor into buffer, whose Size field the caller has set to
// the buffer's size. Vendor and product texts lie at the offsets the descriptor gives.
bool QueryStorageDescriptor(HANDLE device, STORAGE_DESCRIPTOR_HEADER* buffer);
