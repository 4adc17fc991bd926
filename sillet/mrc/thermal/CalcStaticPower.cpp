/*
 * Fills the bandwidth-independent part of a DIMM's thermal block from the branch timings and the
 * DIMM's organisation. It validates every table index before writing, then sets the device count,
 * register idle power, I/O splits and the DRAM current-based peak powers that CalcDynamicPower
 * scales later. All divisions truncate in 32 bits, left to right.
 */
#include "Thermal.h"
#include "ThermalTables.h"

namespace sillet {

using namespace thermal;

namespace {

// 1, 2, 4 ranks -> 0, 1, 2; anything else has no column in the tables.
constexpr s32 RankClass(u8 ranks) { return ranks == 1 ? 0 : ranks == 2 ? 1 : ranks == 4 ? 2 : -1; }

// Converts a current in mA to mW at the model's fixed factor; 1000 mA gives 1537 mW.
constexpr u32 Power(u32 current) { return current * 15375 / 10000; }

}  // namespace

bool CalcStaticPower(const ThermalBranch& branch, const DimmPowerInput& dimm, DimmThermal& block,
                     u32* iddActivate) {
  const u32 f = branch.Frequency;
  const s32 rankClass = RankClass(dimm.Ranks);
  // Every check comes before the first write, so a rejected DIMM keeps the block it came in with.
  if (f >= kThermalFrequencies || rankClass < 0 || (dimm.DramWidth != 4 && dimm.DramWidth != 8)) return false;
  if (dimm.SlotsInUse < 1 || dimm.SlotsInUse > kDpcs || dimm.Slot >= dimm.SlotsInUse) return false;
  if (branch.tCK == 0 || branch.tRC == 0) return false;
  const bool x4 = dimm.DramWidth == 4;
  // Density class: row + column bits - 23, one less for x4 devices.
  const s32 d = static_cast<s32>(dimm.RowBits) + dimm.ColumnBits - 23 - (x4 ? 1 : 0);
  // For example, 14 row and 10 column bits on x8 give class 1; on x4 they give class 0.
  if (d < 0 || d >= static_cast<s32>(kDensities)) return false;

  const u32 r = static_cast<u32>(rankClass);
  // The width column is 0 for x4 and 1 for x8.
  const u32 w = dimm.DramWidth / 8u;
  const u32 dpc = dimm.SlotsInUse;
  const u32 p = dpc - 1;
  // This gives a slot-class index: dpc 1 maps to 0, dpc 2 to 1 and 2, and dpc 3 to 3, 4 and 5.
  const u32 n = dpc < 3 ? dpc + dimm.Slot - 1 : dpc + dimm.Slot;
  const u32 ranks = dimm.Ranks;

  const u32 dimmWidth = 64u + (dimm.Ecc ? 8u : 0u);
  // An ECC x4 dual-rank DIMM gives 72 / 4 x 2 = 36 devices.
  block.numDram = dimmWidth / dimm.DramWidth * ranks;
  block.OtherPower = otherPowerTable[w][r];

  const u32 base = regPllPower[f] + regFreqPower[f].idle + regLoadPower[w][r] + regFreqLoadPower[f][w][r];
  block.RegIdlePower = base + regSlotPower[n][r];
  // Quad-rank x4 DIMMs carry a second register.
  if (x4 && ranks == 4) block.RegIdlePower += base + regSecondPower[n];

  // The 67/33 read/write split is scaled by device width: x8 gives 67 and 33, and x4 gives 33 and
  // 16 after truncation.
  const u32 rd = dimm.DramWidth * 67u / 8;
  const u32 wr = dimm.DramWidth * 33u / 8;
  block.ioReadLocal = rd * ioReadLocalPct[f][p][r] / 100;
  // The "other" terms scale with the other DIMMs on the channel, so they are zero at one DIMM per
  // channel.
  block.ioReadOther = rd * (dpc - 1) * ioReadOtherPct[f][p][r] / 100;
  block.ioWriteLocal = wr * ioWriteLocalPct[f][p][r] / 100;
  block.ioWriteOther = wr * (dpc - 1) * ioWriteOtherPct[f][p][r] / 100;

  block.CorePowerScale = corePowerScaleTable[d];
  const DramCurrents& idd = dramCurrents[f][d];
  const u32 tRAS = branch.tRAS, tRC = branch.tRC;
  // Evaluated left to right in 32 bits; the sum is never negative since
  // idd0 - idd2N exceeds (idd3N - idd2N) x tRAS / tRC in every column.
  const u32 activate = idd.idd0 - idd.idd3N * tRAS / tRC - idd.idd2N + idd.idd2N * tRAS / tRC;
  if (iddActivate) *iddActivate = activate;

  const u32 percent = branch.IdleBackground ? 100 : 60;
  block.Idd2PCurrent = idd.idd2P;
  block.Idd3NCurrent = idd.idd3N;
  // Evaluated left to right with integer division, so the factor of 10 and the percent are applied
  // before dividing by tCK, which keeps precision.
  block.dramPeakActTrcRank = percent * 10 * tRC / branch.tCK / 2 / ranks;
  block.dramPeakActivatePower = Power(block.dramPeakActTrcRank * activate / 1000);
  block.dramPeakReadPower = Power(19u * 67 * (idd.idd4R - idd.idd3N) / ranks / 1000);
  block.dramPeakWritePower = Power(19u * 33 * (idd.idd4W - idd.idd3N) / ranks / 1000);

  const u32 background = branch.IdleBackground ? idd.idd2P : idd.idd3N;
  // Refresh power is the current above the background, weighted by the fraction of each 7.8 us
  // interval spent in tRFC.
  block.dramRefreshPower = Power((idd.idd5 - background) * branch.tRFC / kRefreshInterval8ths);
  return true;
}

}  // namespace sillet
