/*
 * Scales a DIMM's peak powers, which CalcStaticPower set earlier, to one bandwidth share and
 * writes DramPower and RegPower into the block. Rejected inputs return before any write.
 */
#include "Thermal.h"
#include "ThermalTables.h"

namespace sillet {

using namespace thermal;

bool CalcDynamicPower(const ThermalBranch& branch, DimmThermal& block, u16 bandwidth, u16 peakBandwidth,
                      DynamicPowerTerms* terms) {
  if (peakBandwidth == 0 || branch.tRAS == 0 || branch.tRC == 0 || branch.Frequency >= kThermalFrequencies) {
    return false;
  }
  const u32 bw = bandwidth, peak = peakBandwidth, tRAS = branch.tRAS, tRC = branch.tRC;
  DynamicPowerTerms t{};
  // Activates per tRC and rank grow linearly with the share; at 128 of 256 this is half the peak
  // figure.
  t.actTrcRank = bw * block.dramPeakActTrcRank / peak;
  // Idle background: the ranks sit in power-down between activates, in
  // active standby for tRAS of every activate, until the activates fill
  // the time.
  if (branch.IdleBackground && t.actTrcRank <= tRC * 1000 / tRAS) {
    t.backgroundPower =
        ((block.Idd3NCurrent - block.Idd2PCurrent) * tRAS / tRC * t.actTrcRank / 1000 + block.Idd2PCurrent) *
        15375 / 10000;
  } else {
    // With the power-down background off, or with activates beyond the point where active standby
    // fills the time, the whole Idd3N current counts as background.
    t.backgroundPower = block.Idd3NCurrent * 15375 / 10000;
  }
  t.dramCorePower =
      (block.dramPeakActivatePower + block.dramPeakReadPower + block.dramPeakWritePower) * bw / peak +
      t.backgroundPower + block.dramRefreshPower;
  t.dramIoPower = (block.ioReadLocal + block.ioWriteLocal + block.ioReadOther + block.ioWriteOther) * bw / peak;
  // The core part is scaled by CorePowerScale percent before the I/O part is added, and the sum is
  // taken once per DRAM device.
  block.DramPower = (t.dramCorePower * block.CorePowerScale / 100 + t.dramIoPower) * block.numDram;
  // The register's share-dependent power comes from the per-frequency table and is added to the
  // idle power fixed by CalcStaticPower.
  block.RegPower = bw * regFreqPower[branch.Frequency].perBandwidth / peak + block.RegIdlePower;
  if (terms) *terms = t;
  return true;
}

}  // namespace sillet
