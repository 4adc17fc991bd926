/*
 * Implements the frequency and voltage rules as pure functions of their arguments.
 * SyncMemoryFrequencyAndVoltage folds FrequencyClassOfTckMin over every DIMM, then lowers the
 * result by each processor's ratio class.
 */
#include "VoltageRules.h"

namespace sillet {

u8 FrequencyClassOfTckMin(u8 tckMin, u8 current) {
  u8 cls = current;
  if (tckMin <= 15) {
    cls = kFreqClass1067;  // DDR3-1333 parts (10 to 12) run at 1067 here
  } else if (tckMin <= 20) {
    cls = kFreqClass800;
  }
  // Returning the minimum means a faster DIMM never raises the class: tck 12 after a current class
  // of 0 stays 0, and tck above 20 leaves current unchanged.
  return cls < current ? cls : current;
}

u8 FrequencyClassOfRatio(u32 ratioRegister) {
  switch ((ratioRegister >> 24) & 0x7F) {
    case 18: return kFreqClass800;
    case 22: return kFreqClass978;
    case 24: return kFreqClass1067;
    default: return kFreqClassNone;
  }
}

u8 VoltageFlagsOfSpd(u8 spdByte6, bool westmere, bool restricted) {
  if (!westmere || restricted) return kVoltageNeeds1v5;
  // Example: byte 0x02 becomes 0x03 and reports 1.35 V; byte 0x06 becomes 0x07, and 1.25 V is
  // checked first.
  const u8 operable = static_cast<u8>(spdByte6 ^ 1);  // bit 0 now: 1.5 V operable
  if (operable & (1u << 2)) return kVoltageLowest1v25;
  if (operable & (1u << 1)) return kVoltageLowest1v35;
  return kVoltageNeeds1v5;
}

VoltageDecision DecideMemoryVoltage(u8 flags, u8 cmos5C) {
  VoltageDecision d;
  // Bits 5:4 are first reset to 01; an all-low DIMM set raises them to 11, and a 1.5 V need clears
  // the setup choice in bits 7:6 back to 00.
  u8 cmos = static_cast<u8>((cmos5C & ~0x30u) | 0x10u);
  if ((flags & kVoltageNeeds1v5) == 0) {
    cmos = static_cast<u8>(cmos | 0x30u);
    // Only setup choice 01 in bits 7:6 keeps 1.5 V; 00 or any other value gives 1.35 V.
    if ((cmos & 0xC0u) == 0x40u) {
      d.choice = kVoltageChoice1v5;
      d.reason = VoltageReason::SetupAsked1v5;
    } else {
      d.choice = kVoltageChoice1v35;
      d.reason = VoltageReason::AutoLowVoltage;
    }
  } else {
    cmos = static_cast<u8>(cmos & ~0xC0u);
    d.choice = kVoltageChoice1v5;
    d.reason = VoltageReason::NotSupported;
  }
  d.cmos5C = cmos;
  return d;
}

}  // namespace sillet
