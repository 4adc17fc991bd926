// The pure rules behind the system's memory frequency and voltage
// decision (SyncMemoryFrequencyAndVoltage): what one DIMM's SPD says, what
// the processor's clock ratio allows, and what the decision makes of the
// setup choice in extended CMOS 0x5C. Plain values in, plain values out.
#pragma once

#include "../frame/Types.h"

namespace sillet {

// DDR frequency classes of the frequency limit (MemSetup byte 0x17).
inline constexpr u8 kFreqClass800 = 0;
inline constexpr u8 kFreqClass978 = 1;
inline constexpr u8 kFreqClass1067 = 2;
inline constexpr u8 kFreqClassNone = 0xFF;

// Voltage flags gathered over the DIMMs: a DIMM that needs 1.5 V sets
// kNeeds1v5, one whose lowest voltage is 1.35 V or 1.25 V sets the other.
inline constexpr u8 kVoltageNeeds1v5 = 1u << 0;
inline constexpr u8 kVoltageLowest1v35 = 1u << 1;
inline constexpr u8 kVoltageLowest1v25 = 1u << 2;

// MemSetup byte 0x5E.
inline constexpr u8 kVoltageChoice1v5 = 1;
inline constexpr u8 kVoltageChoice1v35 = 2;

// The class a DIMM of this tCKmin (1/8 ns) allows, given the class so far:
// 2 up to 15 (DDR3-1067 and faster parts), 0 for 16 to 20 (DDR3-800),
// unchanged for slower parts.
u8 FrequencyClassOfTckMin(u8 tckMin, u8 current);

// The class the processor's ratio register (R(0,0x50), bits 30:24) allows:
// 18 -> 0, 22 -> 1, 24 -> 2; any other ratio limits nothing (0xFF).
u8 FrequencyClassOfRatio(u32 ratioRegister);

// One DIMM's voltage flags from SPD byte 6 (bit 0 set = NOT 1.5 V
// operable, bit 1 = 1.35 V operable, bit 2 = 1.25 V operable). Only a
// Westmere-EX processor on a board without a riser restriction can run a
// DIMM below 1.5 V; anywhere else the DIMM counts as needing 1.5 V.
u8 VoltageFlagsOfSpd(u8 spdByte6, bool westmere, bool restricted);

// Board registers 0x2A and 0x25 combined: a bit set where a riser is
// present (0x25 bit clear) and restricted to 1.5 V (0x2A bit clear).
constexpr u8 RiserVoltageRestriction(u8 reg2A, u8 reg25) { return static_cast<u8>(~reg2A & ~reg25); }

// What the decision does with the setup choice. cmos5C is extended CMOS
// 0x5C as found; flags are the gathered voltage flags (not 0).
enum class VoltageReason : u8 {
  SetupAsked1v5,     // every DIMM runs low, setup asked for 1.5 V
  AutoLowVoltage,    // every DIMM runs low, setup on Auto: 1.35 V
  NotSupported,      // some DIMM needs 1.5 V: 1.5 V, setup back to Auto
};
struct VoltageDecision {
  u8 cmos5C;    // the new CMOS 0x5C
  u8 choice;    // MemSetup byte 0x5E
  VoltageReason reason;
};
VoltageDecision DecideMemoryVoltage(u8 flags, u8 cmos5C);

}  // namespace sillet
