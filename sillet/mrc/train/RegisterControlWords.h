// The control words a registered DIMM's register receives, in the order
// they are sent: defaults, SPD drive strengths, and the fixes known for
// particular register parts. Plain arithmetic.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

struct RegisterPart {
  u16 Id;            // SPD 66 << 8 | SPD 65 bits 6:0
  u8 Revision;       // SPD 67
  u8 RawCard;        // SPD 62 bits 4:0
  u8 Organisation;   // SPD 7
  u8 Drive70;        // SPD 70
  u8 Drive71;        // SPD 71
  u8 RankCount;
  u8 FrequencyIndex;
  u8 VoltageChoice;    // bit 1: RC11 = 1
};

struct ControlWord {
  u8 Rc;
  u8 Value;
};

inline constexpr u32 kMaxControlWords = 32;
struct ControlWordList {
  u32 Count;
  ControlWord Words[kMaxControlWords];
};

ControlWordList RegisterControlWords(const RegisterPart& part);

// Raw cards whose register is written through rank 0 only.
bool RawCardProgramsRankZeroOnly(u8 rawCard);

}  // namespace sillet
