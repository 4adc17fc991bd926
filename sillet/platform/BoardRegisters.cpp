// Board registers, the platform semaphores that guard them, the riser test
// and the SMI retrain counter in extended CMOS.
#include "../frame/Access.h"
#include "../frame/Print.h"
#include "../frame/Registers.h"
#include "../mrc/MrcAssert.h"
#include "ExtendedCmos.h"
#include "PlatformHooks.h"

namespace sillet {

namespace {

constexpr u16 BoardIndexPort = 0xE0;
constexpr u16 BoardDataPort = 0xE4;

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

// The token is the executing processor's own, whichever socket the access
// is for: with one processor doing every socket's work (MFbdInitMode 1) the
// socket argument names the socket being set up, and a token of that
// socket would hold the semaphore for a processor that is not running,
// while the one that is makes its accesses without it. The argument still
// names the socket in the failure trace.
u32 OwnToken() { return Token(GetLocalSocketId()); }

void Acquire(const Semaphore& s, u8) {
  const u32 token = OwnToken();
  do {
    PciCfgWrite32(IohRegister(s.acquire), token);
  } while (PciCfgRead32(IohRegister(s.acquire)) != token);
}

void Release(const Semaphore& s, u8 socket) {
  if (PciCfgRead32(IohRegister(s.acquire)) != OwnToken()) {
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

// The board id registers are read only by the boot processor, before and
// after the other sockets work, so no semaphore is taken.
void ReadBoardId(u8* a, u8* b, u8* c) {
  IoWrite8(BoardIndexPort, 0);
  const u8 id = IoRead8(BoardDataPort);
  if (b) *b = id & 0x0F;
  if (a) *a = (id >> 4) & 0x07;
  IoWrite8(BoardIndexPort, 1);
  const u8 id1 = IoRead8(BoardDataPort);
  if (c) *c = id1 & 0x0F;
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
  const u8 value = ReadExtendedCmos(kCmosSmiRetrainCounter);
  OemReleaseIndxDataPairGpioSemaphore(socket);
  return value;
}

u8 IncrementSmiRetrainCounter(u8 socket) {
  OemAcquireIndxDataPairGpioSemaphore(socket);
  const u8 value = ReadExtendedCmos(kCmosSmiRetrainCounter);
  WriteExtendedCmos(kCmosSmiRetrainCounter, static_cast<u8>(value + 1));
  OemReleaseIndxDataPairGpioSemaphore(socket);
  return value;
}

void ClearSmiRetrainCounter(u8 socket) {
  OemAcquireIndxDataPairGpioSemaphore(socket);
  WriteExtendedCmos(kCmosSmiRetrainCounter, 0);
  OemReleaseIndxDataPairGpioSemaphore(socket);
}

}  // namespace sillet
