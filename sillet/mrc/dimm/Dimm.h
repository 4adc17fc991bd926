// The DIMM stages of a branch: which DIMMs it may use, their technology and
// rank sizes, the lockstep rules and the rank table.
#pragma once

#include "../Host.h"
#include "../MrcStatus.h"

namespace sillet {

// Warnings logged by the DIMM checks.
inline constexpr u16 kWarnDimmNotUsable = 1;
inline constexpr u16 kWarnLockstepMismatch = 2;
inline constexpr u16 kWarnChannelDisabledBySetup = 3;
inline constexpr u16 kWarnNotRegistered = 16;
inline constexpr u16 kWarnSlot1MoreRanks = 17;
inline constexpr u16 kWarnSlot0Missing = 23;
inline constexpr u16 kWarn4GbX4OnMb1 = 48;
inline constexpr u16 kWarn4GbX4OnNhmEx = 49;
inline constexpr u16 kWarn4GbX4OnBoth = 50;

// Failure types recorded by the lockstep and setup checks.
inline constexpr u8 kFailLockstep = 2;
inline constexpr u8 kFailSetupDisabled = 3;

// Warning argument meaning "every SMI channel" or "every slot".
inline constexpr u8 kWarnAll = 0xFF;

MrcStatus DetectFbdModules(Host& host);
MrcStatus CheckDimmCompatability(Host& host);
MrcStatus CheckDimmRanks(Host& host);
void SetRankMapping(Host& host, u8 smiChannel, u8 ddr, u8 slot, u8 rank);
void ProgramDimmPopulation(Host& host);

constexpr u32 RankRecordIndex(u32 ddr, u32 slot, u32 rank) { return ddr * 8 + slot * 4 + rank; }

}  // namespace sillet
