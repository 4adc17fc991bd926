// The rank refresh schedule on plain values: which refresh bits the ranks
// of a branch take, and the refresh period in the controller's time units.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

// One slot of SMI channel 0 as the schedule sees it.
struct RefreshSlot {
  bool inUse;        // the DDR channel has DIMMs and the slot holds one
  u8 rankCount;      // 1, 2 or 4
  bool rankEnabled[4];
};

struct RankRefreshBits {
  u16 bits;          // MC 0x2AF0 bits 27:12
  u8 ranks;          // k
};

// slots[d][s]: DDR channel d, slot s. Rank 0 of a slot in use takes bit
// d + 2s, rank 1 bit 8 + d + 2s, rank 2 bit 4 + d + 2s and rank 3 bit
// 12 + d + 2s, each when the DIMM has it and its rank record is enabled.
RankRefreshBits RankRefreshSchedule(const RefreshSlot (&slots)[2][2]);

// MC 0x2AF4 bits 7:0 for k ranks: bit 0, bits 6:1 = 1 above 8 ranks, bit 7
// from 5 ranks.
u8 RefreshControl(u8 ranks);

struct RefreshPeriod {
  u8 unitLog2;       // MC 0x2AF0 bits 3:0
  u8 period;         // MC 0x2AF0 bits 11:4
  u32 m;             // the period per rank in controller clocks
};

// mcClocks: the controller clocks of one refresh interval (7.8 us). The
// period per rank m = (mcClocks / k) x (bits 6:1 + 1); x is the smallest
// with m / (2^x + 1) <= 254 and the period is m / (2^x + 1), so the
// programmed period never exceeds m whether the hardware counts it in
// units of 2^x or 2^x + 1 clocks. No ranks: everything 0.
RefreshPeriod RefreshPeriodFor(u32 mcClocks, u8 ranks);

// The refresh interval in 1/8 ns: (62240 / tCK) x minTCK.
constexpr u32 RefreshTime(u8 tck, u16 minTck) { return tck ? (62240u / tck) * minTck : 0; }

}  // namespace sillet
