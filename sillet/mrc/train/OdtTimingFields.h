// ODT timing register (0x40004058) of a DDR channel: when the controller's
// and the DRAM's termination turn on and for how long, for reads and
// writes. Plain arithmetic.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

struct OdtTiming {
  u32 McOdtWidth;    // bits 26:23
  u32 McOdtDelay;    // 22:18
  u32 RdWidth;       // 17:14
  u32 RdDelay;       // 13:9
  u32 WrWidth;       // 8:5
  u32 WrDelay;       // 4:0
};

u32 OdtTimingWord(const OdtTiming& t);
OdtTiming OdtTimingFromWord(u32 word);

struct OdtTimingInput {
  u8 BurstLength;
  u16 nCL;
  u16 Cwl;
  u8 ReadLatency;    // 0x400070E8 bits 10:8
  bool Option7;      // additive latency
  bool Found;        // a receive enable result was read (step 2)
  u16 MinRecEn;
  u16 MaxRecEn;
};

enum class OdtTimingResult : u8 { Ok, NoReceiveEnable, IllegalStep };

// Cleanup step 0 (initial) and 2 (after receive enable) compute every field;
// step 5 with burst length 4 shortens the widths of `old`.
OdtTimingResult ComputeOdtTiming(u8 cleanupStep, const OdtTimingInput& in, u32 old, OdtTiming* out);

}  // namespace sillet
