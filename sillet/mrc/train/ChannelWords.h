// The register words a DDR channel's configuration and timing registers
// receive, from the channel's population and the branch's clock counts.
// Plain arithmetic.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

struct ConfigRank {
  u8 Enabled;
  u8 RankBit0;       // rank record byte 4
  u8 PhysicalRank;   // rank record byte 6
  u8 ChipSelect;     // rank record m5
};
struct ConfigSlot {
  u8 Present;
  u8 RankCount;
  ConfigRank Rank[4];
};
struct DramConfigWords {
  u32 Config;        // 0x40003060
  u32 Map;           // ORed into 0x40003064 (kept bits AND 0x77777777)
  u32 Slot[2];       // 0x400030D0 / 0x400030D4
};
inline constexpr u32 kRankMapStart = 0x76325410;
DramConfigWords DramConfig(const ConfigSlot slots[2]);

// Bits ORed into the DRAM command control register: the channel's slot mode.
u32 SlotModeBits(u8 quadRankDimms, u8 slotsInUse);

// Organisation word of a DIMM: device width, ranks, row and column bits.
u32 OrganisationWord(u8 deviceWidth, u8 rankCount, u8 rowBits, u8 columnBits);

// 0x4000307C before the DRAM reset: bit 31 clear, bits 28, 26, 24 and 17
// set, bits 11:0 the CAS and CAS write latencies.
u32 DramControlWord(u32 old, u16 nCL, u16 cwl, bool option7);

// 0x40002078: read-to-write and write-to-read spacing. casGap is
// nCL - CWL + 6 in normal operation, + 4 after the burst-chop clean-up;
// writeGap is CWL + 4 + nWTR, or CWL + 2 + nWTR.
u32 Timing78Word(u16 casGap, u16 writeGap, u8 mbType, u16 nRAS, u16 nRTP);
inline constexpr u32 kTiming78Mb2Bits = 0x24000;
u32 Timing7CWord(u16 nWR, u16 nRC, u16 nRCD, u16 nRP);
// 0x40003070 with auto-refresh (bit 15) off; the interval is halved at the
// double refresh rate (refresh flag bit 1).
u32 RefreshWord(u16 nRFC, u16 nREFI, u8 refreshFlags);
u32 SelfRefreshWord(u16 nXSNR);

}  // namespace sillet
