/*
 * Supplies the system implementation of DeviceIo, where each method forwards to the matching Win32
 * call with synchronous I/O and no OVERLAPPED structure. It also keeps a process-wide pointer that
 * lets a test install another implementation. Callers reach an implementation through Devices(),
 * which returns the installed one or, when none is set, a function-local SystemDeviceIo built on
 * first use. SetDevices only swaps the pointer and takes no ownership, so an installed object must
 * outlive every call made through it.
 */
#include "common/DeviceIo.h"

namespace {

class SystemDeviceIo final : public DeviceIo {
 public:
  HANDLE Open(const char* name, DWORD access, DWORD share) override {
    return ::CreateFileA(name, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  BOOL Close(HANDLE device) override { return ::CloseHandle(device); }
  BOOL Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
               DWORD* returned) override {
    // DeviceIoControl requires a byte-count pointer when no OVERLAPPED is passed, so this local
    // absorbs the count when the caller gives null.
    DWORD ignored = 0;
    return ::DeviceIoControl(device, code, in, inSize, out, outSize, returned ? returned : &ignored,
                             nullptr);
  }
  BOOL Read(HANDLE device, void* buffer, DWORD size, DWORD* read) override {
    return ::ReadFile(device, buffer, size, read, nullptr);
  }
  BOOL Write(HANDLE device, const void* buffer, DWORD size, DWORD* written) override {
    return ::WriteFile(device, buffer, size, written, nullptr);
  }
  BOOL Seek(HANDLE device, LONGLONG offset, DWORD method, LONGLONG* position) override {
    LARGE_INTEGER distance, now;
    distance.QuadPart = offset;
    // now receives the new file position, and it is copied out only on success and only when a
    // destination was given.
    const BOOL ok = ::SetFilePointerEx(device, distance, &now, method);
    if (ok && position) *position = now.QuadPart;
    return ok;
  }
  DWORD LogicalDrives() override { return ::GetLogicalDrives(); }
  UINT DriveType(const char* root) override { return ::GetDriveTypeA(root); }
  DWORD QueryDosDevice(const char* name, char* target, DWORD size) override {
    return ::QueryDosDeviceA(name, target, size);
  }
  BOOL VolumeInformation(const char* root, char* name, DWORD nameSize, DWORD* serial,
                         DWORD* maxComponent, DWORD* flags, char* fileSystem,
                         DWORD fileSystemSize) override {
    return ::GetVolumeInformationA(root, name, nameSize, serial, maxComponent, flags, fileSystem,
                                   fileSystemSize);
  }
  bool UserIsAdministrator() override {
    // Builds the SID of the built-in Administrators group (NT authority with two sub-authorities)
    // and checks the calling thread's effective token against it; a null token means the caller's
    // own.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                    0, 0, 0, 0, 0, 0, &admins)) {
      return false;
    }
    BOOL member = FALSE;
    // A failed check counts as not a member, so the SID is still freed and false comes back.
    if (!::CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
    ::FreeSid(admins);
    return member != FALSE;
  }
};

// Null until a test calls SetDevices, and shared by every caller in the process.
DeviceIo* g_devices = nullptr;

}  // namespace

DeviceIo& SystemDevices() {
  // Created on first use and kept until the process exits.
  static SystemDeviceIo system;
  return system;
}

DeviceIo& Devices() { return g_devices ? *g_devices : SystemDevices(); }

DeviceIo* SetDevices(DeviceIo* devices) {
  DeviceIo* previous = g_devices;
  g_devices = devices;
  return previous;
}
