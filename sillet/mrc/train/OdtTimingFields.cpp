/*
 * Packs and unpacks the six ODT timing fields of a 32-bit word and computes their values by
 * cleanup step. Widths come from half the burst length. Delays come from CAS, CAS write and read
 * latency, plus the receive enable spread at step 2. Step 5 unpacks the old word and shortens it.
 */
#include "OdtTimingFields.h"

namespace sillet {

u32 OdtTimingWord(const OdtTiming& t) {
  return ((t.McOdtWidth & 0xF) << 23) | ((t.McOdtDelay & 0x1F) << 18) | ((t.RdWidth & 0xF) << 14) |
         ((t.RdDelay & 0x1F) << 9) | ((t.WrWidth & 0xF) << 5) | (t.WrDelay & 0x1F);
}

OdtTiming OdtTimingFromWord(u32 w) {
  return {(w >> 23) & 0xF, (w >> 18) & 0x1F, (w >> 14) & 0xF, (w >> 9) & 0x1F, (w >> 5) & 0xF, w & 0x1F};
}

namespace {
u32 LessTwo(u32 v) { return v >= 2 ? v - 2 : 0; }
}  // namespace

OdtTimingResult ComputeOdtTiming(u8 cleanupStep, const OdtTimingInput& in, u32 old, OdtTiming* out) {
  const u32 h = in.BurstLength / 2u;
  const u32 dataGap = in.Cwl < in.nCL ? static_cast<u32>(in.nCL - in.Cwl) : 0;
  if (cleanupStep == 0) {
    *out = {h + 1, static_cast<u32>(in.nCL - in.ReadLatency + 6), h + 2, dataGap, h + 2, 0};
    return OdtTimingResult::Ok;
  }
  if (cleanupStep == 2) {
    if (!in.Found) return OdtTimingResult::NoReceiveEnable;
    // Example: MinRecEn 200 and MaxRecEn 500 give 300 / 128 = 2, plus 2, a span of 4. With burst
    // length 8 the controller width is 4 + 4 + 1 = 9.
    const u32 span = (in.MaxRecEn - in.MinRecEn) / 128u + 2;
    const s32 n = in.Option7 ? 2 * in.nCL - 1 : in.nCL;
    // C division truncates toward zero, as the controller's table expects.
    const s32 delay = n + (static_cast<s32>(in.MinRecEn) - 128 * in.ReadLatency - 160 + 768) / 128;
    *out = {h + span + 1, static_cast<u32>(delay), h + 2, dataGap, h + 2, 0};
    return OdtTimingResult::Ok;
  }
  if (cleanupStep == 5 && in.BurstLength == 4) {
    OdtTiming t = OdtTimingFromWord(old);
    t.McOdtWidth = LessTwo(t.McOdtWidth);
    t.RdWidth = LessTwo(t.RdWidth);
    t.WrWidth = LessTwo(t.WrWidth);
    *out = t;
    return OdtTimingResult::Ok;
  }
  return OdtTimingResult::IllegalStep;
}

}  // namespace sillet
