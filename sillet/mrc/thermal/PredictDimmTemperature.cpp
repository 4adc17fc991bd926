#include "Thermal.h"

namespace sillet {

namespace {

bool NeighbourPresent(u16 word, u8 presentSlots) {
  if (word == kNoNeighbour) return false;
  const u32 smi = word >> 4 & 0xF;
  const u32 position = word & 0xF;  // DDR channel x 2 + slot
  if (smi >= 2 || position >= 4) return false;
  return (presentSlots >> (smi * 4 + position) & 1) != 0;
}

constexpr u64 kMaxU64 = ~u64{0};
constexpr u64 SatAdd(u64 a, u64 b) { return a > kMaxU64 - b ? kMaxU64 : a + b; }

// Psi x own power + Psi x other power + (Psi x neighbour power) / 2 in
// 1/62500 of 1/16 degree C. Every product of two 32-bit values is exact in
// 64 bits; the sums saturate. The neighbour power is n x s (n = 0, 1, 2),
// so (Psi x n x s) / 2 is Psi x s for two neighbours and (Psi x s) / 2 for
// one. A neighbour sum beyond 32 bits caps the temperature anyway (with
// any Psi from 1), so it is held at the 32-bit maximum.
u64 Rise(u32 psiOwn, u32 own, u32 psiOther, u32 other, u32 psiNeighbour, u64 neighbourSum, u32 neighbours) {
  const u64 s = neighbourSum > 0xFFFFFFFFu ? 0xFFFFFFFFu : neighbourSum;
  const u64 psiS = u64{psiNeighbour} * s;
  const u64 nb = neighbours == 0 ? 0 : neighbours == 1 ? psiS / 2 : psiS;
  return SatAdd(SatAdd(u64{psiOwn} * own, u64{psiOther} * other), nb);
}

// T_la x 8 + rise / 62500, capped at 2047. The cap is taken before
// anything is narrowed, so that an extreme power reads as the hottest
// value rather than wrapping round to a cool one.
u16 Temperature(u32 ambient, u64 rise) {
  constexpr u64 kCapRise = u64{kMaxModelTemp + 1} * 62500;
  if (ambient > kMaxModelTemp || rise >= kCapRise) return kMaxModelTemp;
  const u32 t = ambient * 8 + static_cast<u32>(rise) / 62500;
  return static_cast<u16>(t > kMaxModelTemp ? kMaxModelTemp : t);
}

}  // namespace

u32 PresentNeighbours(const DimmThermal& block, u8 presentSlots) {
  return (NeighbourPresent(block.Neighbour1, presentSlots) ? 1u : 0u) +
         (NeighbourPresent(block.Neighbour2, presentSlots) ? 1u : 0u);
}

DimmTemperatures PredictDimmTemperature(const DimmThermal& block, u8 presentSlots) {
  const u32* psi = block.Psi_corr;
  const u32 reg = block.RegPower, dram = block.DramPower;
  // Each present neighbour is taken to dissipate what this DIMM does.
  const u64 s = u64{reg} + dram + block.OtherPower;
  const u32 n = PresentNeighbours(block, presentSlots);
  DimmTemperatures t{};
  t.regTemp = Temperature(
      block.T_la, Rise(psi[kPsiRegFromReg], reg, psi[kPsiRegFromDram], dram, psi[kPsiRegFromNeighbour], s, n));
  t.dramTemp = Temperature(
      block.T_la, Rise(psi[kPsiDramFromDram], dram, psi[kPsiDramFromReg], reg, psi[kPsiDramFromNeighbour], s, n));
  t.sensorTemp = Temperature(block.T_la, Rise(psi[kPsiSensorFromReg], reg, psi[kPsiSensorFromDram], dram,
                                              psi[kPsiSensorFromNeighbour], s, n));
  return t;
}

}  // namespace sillet
