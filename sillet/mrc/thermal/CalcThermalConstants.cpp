/*
 * Turns the platform's air flow, pitch, altitude, inlet and preheat settings into a DIMM's local
 * ambient T_la and its Psi_corr coefficients. The coefficient set is chosen by the DIMM's thermal
 * type. Air flow is first corrected for altitude, then split into distances from the 1000, 1500
 * and 3000 break points that shape each coefficient's curve.
 */
#include "Thermal.h"
#include "ThermalTables.h"

namespace sillet {

using namespace thermal;

namespace {

// One Psi_corr term: a base, a slope over the DIMM pitch and a piecewise
// curve over the corrected air flow whose pieces meet at 1000, 1500 and
// 3000. Signed, truncating.
s32 PsiCorrTerm(const PsiCoefficients& c, s32 pitch, s32 d1000, s32 d1500, s32 u1500, s32 u3000) {
  const s32 B = c.B, S = c.S, A = c.A, K = c.K;
  // A zero K drops the term entirely and also avoids the division by K below.
  if (K == 0) return 0;
  return 10 * B + (S * (pitch - 350) * 10) / 150 +
         (10 * A * u1500 - (A * K / 10) * d1500 - ((A * K * K) / 1000 - (A * K) / 10) * d1000 +
          ((1000 * A) / K - 10 * A) * u3000) /
             1000;
}

constexpr u16 Bound(u16 value, u16 low, u16 high) { return value < low ? low : value > high ? high : value; }

}  // namespace

ThermalConstantsTerms CalcThermalConstants(const ThermalParameters& parameters, s16 key, DimmThermal& block) {
  ThermalConstantsTerms t{};
  t.type = FindDimmType(key);
  t.air = Bound(parameters.AirFlow, 500, 5000);
  t.pitch = Bound(parameters.DimmPitch, 350, 500);

  u32 row = 0;
  while (row + 1 < kAltitudeRows && altCorrTable[row].altitude < parameters.Altitude) ++row;
  const AltitudeRow& altitude = altCorrTable[row];
  t.altitudeCorrection = altitude.airCorrection;
  t.sysTempInlet = parameters.InletTemp < altitude.maxInlet ? parameters.InletTemp : altitude.maxInlet;

  // An air flow of 1000 with a correction of 1250 gives 800, so d1000 is 200, d1500 is 700, and
  // u1500 and u3000 are 0.
  const u32 v = u32{t.air} * 1000 / altitude.airCorrection;
  t.correctedAir = v;
  const s32 sv = static_cast<s32>(v);
  const s32 d1000 = sv < 1000 ? 1000 - sv : 0;
  const s32 d1500 = sv < 1500 ? 1500 - sv : 0;
  const s32 u1500 = sv > 1500 ? sv - 1500 : 0;
  const s32 u3000 = sv > 3000 ? sv - 3000 : 0;

  block.T_la = t.sysTempInlet + u32{parameters.Preheat} * altitude.preheatMultiplier / 1000;

  const u8 set = dimmTypeSet[t.type.index];
  for (u32 j = 0; j < kPsiTerms; ++j) {
    const s32 psi = PsiCorrTerm(psiCoefficients[set][j], t.pitch, d1000, d1500, u1500, u3000);
    // Negative terms are held at zero because the block stores unsigned coefficients.
    block.Psi_corr[j] = psi < 0 ? 0u : static_cast<u32>(psi);
  }
  return t;
}

}  // namespace sillet
