// The per-socket and per-branch flow of the memory stage.
#pragma once

#include "../platform/DiscoveryList.h"
#include "Host.h"
#include "MrcStatus.h"

namespace sillet {

// Failure types of a DIMM or DDR channel.
inline constexpr u8 kFailDimmInvalid = 1;
inline constexpr u8 kFailTraining = 4;
inline constexpr u8 kFailMembist = 5;
inline constexpr u8 kFailSpdCrc = 6;

// DisableDdrChannel scopes.
inline constexpr u8 kDisableSlot0 = 0;   // slot 0, and slot 1 with it
inline constexpr u8 kDisableSlot1 = 1;
inline constexpr u8 kDisableChannel = 3;

MrcStatus FbdInit(Host& host, BranchRecord& record);
MrcStatus FbdHostInit(Host& host);
MrcStatus InitStructures(Host& host, const void* platformTable, Host& same);
// 0 while the branch still has DIMMs, else the branch status for the type.
MrcStatus DisableDdrChannel(Host& host, u8 ddr, u8 scope, u8 failureType);
MrcStatus BranchStatusForFailure(u8 failureType);
void FillBranchRecord(const Host& host, BranchRecord& record);
// A DIMM's rank count cut at its first rank that is not enabled.
u32 RankCountAtFirstDisabled(const HostDimm& dimm);
// True when any DIMM of the branch was disabled by a stage.
bool BranchLostDimms(const Host& host);

}  // namespace sillet
