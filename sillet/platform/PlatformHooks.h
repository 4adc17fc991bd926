// Board-specific services the memory stage calls at fixed points.
#pragma once

#include "../frame/Types.h"
#include "../mrc/Host.h"
#include "DiscoveryList.h"
#include "MemSetup.h"

namespace sillet {

// Platform value the board reports for MemSetup byte 0x1E.
inline constexpr u8 kPlatformValue = 2;

// Fills every MemSetup default, the processor-dependent option bits after
// the fixed ones.
void SetMemSetupDefaults(MemSetup& setup);

// At the end of every branch: the cached SPD images, the extended
// self-test request and the uncore frequency code into its record.
void OemSaveBranchData(const Host& host, BranchRecord& record);

// Per-socket workaround register 0x4C0 and its report (may reset the
// platform when the register must change).
void ApplyWorkarounds(MemSetup& setup);

// SPD bus hand-over between the firmware and the BMC (board register 8).
// HandOffSpdBusToBmc and TakeSpdBusFromBmc run at the rendezvous; the
// take waits at most 2 s for the BMC and takes the bus all the same.
// ClaimSpdBusAtStart takes the bus before the first SPD read when the BMC
// holds it; ReleaseSpdBusAtEnd gives it back when the memory stage is done.
u32 HandOffSpdBusToBmc(Host& host);
u32 TakeSpdBusFromBmc(Host& host);
u32 ClaimSpdBusAtStart(Host& host);
u32 ReleaseSpdBusAtEnd(Host& host);

// The DDR frequency limit (byte 0x17) and the memory voltage (byte 0x5E,
// extended CMOS 0x5C) for the whole system, from every socket's SPDs.
// scratch: any Host, cleared and used for the SPD reads (the caller's, so
// that the stack holds one Host only).
void SyncMemoryFrequencyAndVoltage(MemSetup& setup, Host& scratch);

// The platform value for MemSetup byte 0x1E.
u8 GetPlatformValue();

}  // namespace sillet

namespace sillet {

// Board registers behind the index/data port pair, shared by all sockets
// and serialised by the platform semaphores in the legacy I/O hub.
void OemAcquireRdMdfyWrtGpioSemaphore(u8 socket);
void OemReleaseRdMdfyWrtGpioSemaphore(u8 socket);
void OemAcquireIndxDataPairGpioSemaphore(u8 socket);
void OemReleaseIndxDataPairGpioSemaphore(u8 socket);
u32 ReadPlatformRegister(u8 socket, u8 reg, u8* value);
u32 WritePlatformRegister(u8 socket, u8 reg, u8 value);

// Board id without the semaphore (boot processor only): a = register 0
// bits 6:4 (board type), b = register 0 bits 3:0 (revision), c = register
// 1 bits 3:0. Each output is written only when given.
void ReadBoardId(u8* a, u8* b, u8* c);

inline constexpr u8 kBoardCpuPresenceRegister = 3;  // bit s clear = socket s present
inline constexpr u8 kBoardOptionRegister = 0x24;    // bit 3 minimal-memory override
inline constexpr u8 kBoardRiserRegister = 0x25;
// 1 when the riser of (socket, branch) is present and powered.
u8 RiserPresent(u8 socket, u8 branch);

// The SMI retrain counter: extended CMOS 0x76, each operation under the
// index/data semaphore of the running socket. Increment returns the value
// it found, read and written under one hold.
u8 ReadSmiRetrainCounter(u8 socket);
u8 IncrementSmiRetrainCounter(u8 socket);
void ClearSmiRetrainCounter(u8 socket);

}  // namespace sillet
