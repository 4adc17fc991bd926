// Board registers, the platform semaphores that guard them, the riser test
// and the SMI retrain counter in extended CMOS.
#include "../frame/Access.h"
#include "../frame/Print.h"
#include "../frame/Registers.h"
#include "../mrc/MrcAssert.h"
#include "PlatformHooks.h"

namespace sillet {

namespace {

constexpr u16 BoardIndexPort = 0xE0;
constexpr u16 BoardDataPort = 0xE4;
constexpr u16 ExtCmosIndexPort = 0x72;
constexpr u16 ExtCmosDataPort = 0x73;
constexpr u8 kCmosSmiRetrainCounter = 0x76;

// Semaphore registers of the legacy I/O hub (bus 0, device 20, function 1).
struct Semaphore {
  u16 acquire;
  u16 release;
  const char* failure;
};
constexpr Semaphore kRdMdfyWrt = {
    0x11C, 0xB8, "MRC - OemReleaseRdMdfyWrtGpioSemaphore: FATAL ERROR - Socket %02Xh failure to release semaphore\n"};
constexpr Semaphore kIndxDataPair = {
    0x120, 0xBC, "MRC - OemReleaseIndxDataPairGpioSemaphore: FATAL ERROR - Socket %02Xh failure to release semaphore\n"};

constexpr u32 Token(u8 socket) { return (1u << (socket + 1)) | 1u; }
constexpr u64 IohRegister(u16 reg) { return PciAddress(0, 20, 1, reg); }

void Acquire(const Semaphore& s, u8 socket) {
  do {
    PciCfgWrite32(IohRegister(s.acquire), Token(socket));
  } while (PciCfgRead32(IohRegister(s.acquire)) != Token(socket));
}

void Release(const Semaphore& s, u8 socket) {
  if (PciCfgRead32(IohRegister(s.acquire)) != Token(socket)) {
    TraceMessage(1, s.failure, socket);
    AssertOnError(MRC_FATAL_SEMAPHORE);
  }
  PciCfgWrite32(IohRegister(s.release), 0);
}

}  // namespace

void OemAcquireRdMdfyWrtGpioSemaphore(u8 socket) { Acquire(kRdMdfyWrt, socket); }
void OemReleaseRdMdfyWrtGpioSemaphore(u8 socket) { Release(kRdMdfyWrt, socket); }
void OemAcquireIndxDataPairGpioSemaphore(u8 socket) { Acquire(kIndxDataPair, socket); }
void OemReleaseIndxDataPairGpioSemaphore(u8 socket) { Release(kIndxDataPair, socket); }

u32 ReadPlatformRegister(u8 socket, u8 reg, u8* value) {
  OemAcquireIndxDataPairGpioSemaphore(socket);
  IoWrite16(BoardIndexPort, reg);
  *value = IoRead8(BoardDataPort);
  OemReleaseIndxDataPairGpioSemaphore(socket);
  return 0;
}

u32 WritePlatformRegister(u8 socket, u8 reg, u8 value) {
  OemAcquireIndxDataPairGpioSemaphore(socket);
  IoWrite16(BoardIndexPort, reg);
  IoWrite8(BoardDataPort, value);
  OemReleaseIndxDataPairGpioSemaphore(socket);
  return 0;
}

u8 RiserPresent(u8 socket, u8 branch) {
  u8 risers = 0;
  ReadPlatformRegister(socket, kBoardRiserRegister, &risers);
  return (risers & (1u << (socket * 2 + branch))) == 0 ? 1 : 0;
}

// Extended CMOS is an index/data port pair that every socket may use, so
// each access to the counter holds the index/data semaphore: another
// socket's index write between ours and the data access would move the
// read or write to another CMOS byte.
u8 ReadSmiRetrainCounter(u8 socket) {
  OemAcquireIndxDataPairGpioSemaphore(socket);
  IoWrite8(ExtCmosIndexPort, kCmosSmiRetrainCounter);
  const u8 value = IoRead8(ExtCmosDataPort);
  OemReleaseIndxDataPairGpioSemaphore(socket);
  return value;
}

u8 IncrementSmiRetrainCounter(u8 socket) {
  OemAcquireIndxDataPairGpioSemaphore(socket);
  IoWrite8(ExtCmosIndexPort, kCmosSmiRetrainCounter);
  const u8 value = IoRead8(ExtCmosDataPort);
  IoWrite8(ExtCmosIndexPort, kCmosSmiRetrainCounter);
  IoWrite8(ExtCmosDataPort, static_cast<u8>(value + 1));
  OemReleaseIndxDataPairGpioSemaphore(socket);
  return value;
}

void ClearSmiRetrainCounter(u8 socket) {
  OemAcquireIndxDataPairGpioSemaphore(socket);
  IoWrite8(ExtCmosIndexPort, kCmosSmiRetrainCounter);
  IoWrite8(ExtCmosDataPort, 0);
  OemReleaseIndxDataPairGpioSemaphore(socket);
}

}  // namespace sillet
