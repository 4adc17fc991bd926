// Constant tables of the DIMM power and thermal model (read-only, in the
// image's flash).
#pragma once

#include "Thermal.h"

namespace sillet::thermal {

// Index names: f frequency (0..4), w width class (0 x4, 1 x8), r rank class
// (0, 1, 2 for 1, 2, 4 ranks), d density class (0..3), p slots in use - 1
// (0..2), n slot class (0..5).
inline constexpr u32 kWidths = 2, kRankClasses = 3, kDensities = 4, kDpcs = 3, kSlotClasses = 6;

struct RegFreqPower {
  u16 idle;
  u16 perBandwidth;
};
extern const u32 transferRate[kThermalFrequencies];
extern const u16 regPllPower[kThermalFrequencies];
extern const RegFreqPower regFreqPower[kThermalFrequencies];
extern const u16 regLoadPower[kWidths][kRankClasses];
extern const u16 regFreqLoadPower[kThermalFrequencies][kWidths][kRankClasses];
extern const u16 regSlotPower[kSlotClasses][kRankClasses];
extern const u16 regSecondPower[kSlotClasses];
extern const u16 otherPowerTable[kWidths][kRankClasses];
extern const u16 corePowerScaleTable[kDensities];

extern const u16 ioReadLocalPct[kThermalFrequencies][kDpcs][kRankClasses];
extern const u16 ioWriteLocalPct[kThermalFrequencies][kDpcs][kRankClasses];
extern const u16 ioReadOtherPct[kThermalFrequencies][kDpcs][kRankClasses];
extern const u16 ioWriteOtherPct[kThermalFrequencies][kDpcs][kRankClasses];

// DRAM currents in mA per DRAM, [f][d].
struct DramCurrents {
  u16 idd0, idd2P, idd2N, idd3N, idd4W, idd4R, idd5;
};
extern const DramCurrents dramCurrents[kThermalFrequencies][kDensities];

struct AltitudeRow {
  u16 altitude;
  u16 airCorrection;      // per mille
  u16 preheatMultiplier;  // per mille
  u16 maxInlet;           // 0.5 degree C
};
inline constexpr u32 kAltitudeRows = 11;
extern const AltitudeRow altCorrTable[kAltitudeRows];

inline constexpr u32 kDimmTypes = 27;
inline constexpr u32 kCoefficientSets = 10;  // A to J
extern const s16 dimmTypeTable[kDimmTypes];
extern const u8 dimmTypeSet[kDimmTypes];

// Per set and Psi term: base B, pitch slope S, air gain A, air knee K.
struct PsiCoefficients {
  s16 B, S, A, K;
};
extern const PsiCoefficients psiCoefficients[kCoefficientSets][kPsiTerms];

}  // namespace sillet::thermal
