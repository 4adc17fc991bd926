/*
 * Finds, by bisection over the share range, the highest bandwidth share at which the predicted
 * register and DRAM temperatures stay under their limits. Each step rewrites the block's powers
 * with CalcDynamicPower and reads temperatures from PredictDimmTemperature. MtsCritical then
 * follows from the final prediction.
 */
#include "Thermal.h"

namespace sillet {

namespace {

bool OverLimit(const DimmTemperatures& t, u16 dramTcaseMax) {
  return t.regTemp >= REG_TJ_MAX || t.dramTemp >= dramTcaseMax;
}

}  // namespace

bool BisectDimmBandwidth(const ThermalBranch& branch, DimmThermal& block, u8 presentSlots,
                         BandwidthSearch& result) {
  u32 lo = kMinBandwidth, hi = kPeakBandwidth;
  u32 evaluations = 0;
  DimmTemperatures t{};
  for (;;) {
    // Start with lo 26 and hi 256, so the first mid is 141; hi is never accepted, so the largest
    // result is 255.
    const u32 mid = (lo + hi) / 2;
    if (!CalcDynamicPower(branch, block, static_cast<u16>(mid), kPeakBandwidth)) return false;
    t = PredictDimmTemperature(block, presentSlots);
    ++evaluations;
    // Stops once hi - lo is at most 1. The evaluation at mid == lo leaves the block's powers at
    // the returned share.
    if (mid == lo) break;
    if (OverLimit(t, block.DramTcaseMax)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  // The loop ends on an evaluation at lo: the block holds its powers and t
  // its temperatures.
  result.bandwidth = static_cast<u16>(lo);
  result.evaluations = evaluations;
  result.last = t;
  result.tooHot = OverLimit(t, block.DramTcaseMax);
  if (result.tooHot) {
    block.MtsCritical = block.DramTcaseMax > kCriticalHotExtended ? kCriticalHotExtended : kCriticalHotDefault;
  } else {
    const u32 regMargin = REG_TJ_MAX - t.regTemp;
    const u32 dramMargin = u32{block.DramTcaseMax} - t.dramTemp;
    // The sensor limit is the sensor temperature plus the smaller headroom. With regTemp 1800
    // (margin 200), dramTemp 1100 under a case max of 1360 (margin 260) and sensorTemp 1000, this
    // gives 1200.
    const u32 critical = t.sensorTemp + (regMargin < dramMargin ? regMargin : dramMargin);
    block.MtsCritical = static_cast<u16>(critical > kMaxModelTemp ? kMaxModelTemp : critical);
  }
  return true;
}

}  // namespace sillet
