// The memory stage driver: the entry on the boot processor (SBSP), the
// per-socket dispatch, the start of the other sockets' processors (PBSPs)
// and the collection of their results through the command pipe.
#pragma once

#include "../frame/Types.h"
#include "../platform/DiscoveryList.h"
#include "../platform/MemSetup.h"
#include "Host.h"
#include "MrcStatus.h"

namespace sillet {

// Where MrcEntry has the output structures copied.
inline constexpr PhysAddr kSystemMemoryAddress = 0x100000;
inline constexpr PhysAddr kDiscoveryListAddress = 0x1025D1;
inline constexpr u32 kSystemMemorySize = 9681;

// MFbdInitMode values.
inline constexpr u8 kInitBySbsp = 1;      // the SBSP initialises every socket itself
inline constexpr u8 kInitPerSocket = 2;   // every socket initialises its own branches

// Rendezvous requests: hand the SPD bus to the BMC, take it back.
inline constexpr u8 kRendezvousHandSpdBus = 1;
inline constexpr u8 kRendezvousTakeSpdBus = 3;

// MrcDoneRegister value written at the end of FbdMemoryInit.
inline constexpr u32 kMrcDone = 2;

// Result byte of MrcEntry when the memory stage failed and no output
// reached memory (a successful stage returns MemSetup byte 0x1F).
inline constexpr u8 kMrcEntryFailed = 0xFF;

u8 MrcEntry();
MrcStatus MrcMain(MemSetup& setup, PhysAddr systemMemoryAddress, PhysAddr discoveryListAddress);
MrcStatus FbdMemoryInit(Host& host);
MrcStatus RunSocketFbdMemoryInit(Host& host, HubRecord& hub);
MrcStatus ServeSbspCommands(u8 socket, MhubDiscoveryList& list);
void PbspMemoryInitEntry();
void PipeRendezvous(Host& host, u8 request);
u8 AcquireCommandPipe(u8 socket);
void MarkHubNotReceived(HubRecord& hub, u8 socket);

// The SBSP's part of a rendezvous round: the SPD bus action for the
// requests gathered (own and the PBSPs'). Request 1 hands the bus to the
// BMC; any other takes it back.
void PerformRendezvousRequest(Host& host, u8 request);

// CPU type and stepping code from the processor signature (CPUID 1).
u8 CpuTypeOf(u32 signature);
u8 CpuSteppingCodeOf(u32 signature);

#if !SILLET_IMAGE
// Host builds only: tests replace RunSocketFbdMemoryInit with a scripted
// socket run. nullptr restores the real one.
using SocketRunSeam = MrcStatus (*)(Host& host, HubRecord& hub);
void SetSocketRunSeam(SocketRunSeam seam);
SocketRunSeam ActiveSocketRunSeam();
// And adjust the settings after their defaults (MFbdInitMode, options).
using MemSetupSeam = void (*)(MemSetup& setup);
void SetMemSetupSeam(MemSetupSeam seam);
MemSetupSeam ActiveMemSetupSeam();
#endif

}  // namespace sillet

namespace sillet {

// Requests gathered in one rendezvous round: taking the SPD bus back wins
// over handing it out, so that no socket that still needs the bus finds it
// in the BMC's hands. 0 means no request.
constexpr u8 CombineRendezvousRequests(u8 gathered, u8 request) {
  if (request != kRendezvousHandSpdBus && request != kRendezvousTakeSpdBus) return gathered;
  if (gathered == kRendezvousTakeSpdBus || request == kRendezvousTakeSpdBus) return kRendezvousTakeSpdBus;
  return kRendezvousHandSpdBus;
}

}  // namespace sillet
