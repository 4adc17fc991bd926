// Stage 6: the branch's DDR frequency from its slowest DIMM, the setup's
// limit and the processor's clock ratio, and the memory clocking.
#include "../../frame/Print.h"
#include "../../frame/Timer.h"
#include "../McRegisters.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "../link/SmiLink.h"
#include "FrequencyTable.h"
#include "Timing.h"
#include "TimingRules.h"

namespace sillet {

namespace {


// Each name carries its own newline because it is printed as a separate trace message. Any index
// above 3 prints as DDR3_1600.
const char* FrequencyName(u8 index) {
  switch (index) {
    case kDdr3_800: return "DDR3_800\n";
    case kDdr3_978: return "DDR3_978\n";
    case kDdr3_1067: return "DDR3_1067\n";
    case kDdr3_1333: return "DDR3_1333\n";
    default: return "DDR3_1600\n";
  }
}

// Step 11: clock-crossing and link settings between the two frequency steps.
void ProgramClockDefaults(Host& host) {
  const bool westmere = host.CpuType == kCpuTypeWsmEx;
  ModifyR(host, 2, R2_LINK_CONTROL, Bit(21) | Bit(8), 0);
  ModifyR(host, 2, R2_CLOCK_74, Bit(11), 0);
  ModifyR(host, 2, R2_LINK_CONTROL, FieldMask(19, 16) | Bit(1) | Bit(22), FieldValue(19, 16, 7));
  ModifyR(host, 2, R2_CLOCK_94, FieldMask(17, 8), FieldValue(17, 8, westmere ? 0x135 : 0xA9));
  // The crossing register is read once, edited by either branch and written once, so bits outside
  // the masks keep their values. Stepping 6 and later also set bit 0 and fill bits 17:14 and 13:10
  // with 0xF.
  u32 mc = ReadMc(host, MC_CLOCK_CROSSING_2C64);
  mc = ReplaceBits(mc, FieldMask(27, 18) | Bit(9), FieldValue(27, 18, 0xF5));
  if (host.CpuStepping < 6) {
    mc = ReplaceBits(mc, FieldMask(17, 14) | FieldMask(13, 10), FieldValue(17, 14, 1) | FieldValue(13, 10, 7));
  } else {
    mc = ReplaceBits(mc, FieldMask(17, 0) & ~Bit(9),
                 Bit(0) | FieldValue(13, 10, 0xF) | FieldValue(17, 14, 0xF));
  }
  WriteMc(host, MC_CLOCK_CROSSING_2C64, mc);
  // Link-control bit 0 is set only after all fields are in place, followed by the settle delay
  // before anything else is programmed.
  ModifyR(host, 2, R2_LINK_CONTROL, Bit(0), Bit(0));
  MicroSecondDelay(&host, kClockSettleUs);
}

}  // namespace

MrcStatus InitFbdClocks(Host& host) {
  TraceMessage(TRACE_MRC, "MRC - InitFbdClocks[START]\n");
  MemCheckpoint(host.Socket, host.Branch, kCheckpointClocks, Tag('M', 'C', 'l', 'k'));

  // Maps the slowest DIMM's minimum tCK to a frequency, applies the setup limit and caps the
  // result at DDR3_1067. The returned minTck is the chosen frequency's period whenever the index
  // was lowered.
  const FrequencyChoice choice =
      ChooseFrequency(host.MinClockPeriod, host.RatioClass, host.DdrFrequencyLimit, host.ClockPeriods);
  if (choice.index == kNoFrequency) return MRC_CLOCK_RATIO_NOT_FOUND;
  host.DdrFrequency = choice.index;
  host.MinClockPeriod = choice.minTck;
  TraceMessage(TRACE_MRC, "MRC - Common minTCK = %02x\n", host.MinClockPeriod);
  TraceMessage(TRACE_MRC, "MRC - Common DDR FREQUENCY = ");
  TraceMessage(TRACE_MRC, FrequencyName(host.DdrFrequency));

  // The DDR3_800 entry with the same processor type, base clock and ratio class is programmed
  // first. If it is missing, the stage fails.
  const s32 start = FindFrequencyEntry(host.FrequencyTable, kFrequencyEntries, host.CpuType, host.BaseClockCode,
                                       host.RatioClass, kDdr3_800);
  if (start == kNoEntry) return MRC_CLOCK_RATIO_NOT_FOUND;
  const s32 selected = FindFrequencyEntry(host.FrequencyTable, kFrequencyEntries, host.CpuType,
                                          host.BaseClockCode, host.RatioClass, host.DdrFrequency);
  if (selected == kNoEntry) return MRC_CLOCK_RATIO_NOT_FOUND;

  // Bits 30:24 hold the processor's ratio. Entries that need a higher minimum ratio are skipped by
  // stepping back through the table.
  const u8 processorRatio = static_cast<u8>((ReadR(host, 0, R0_PROCESSOR_RATIO) >> 24) & 0x7F);
  const s32 reached = StepBackForProcessorRatio(host.FrequencyTable, static_cast<u32>(selected), processorRatio);
  if (reached == kNoEntry) {
    TraceMessage(TRACE_MRC, "MRC - Cannot find a match in frequency table\n");
    return MRC_CLOCK_RATIO_NOT_FOUND;
  }
  host.FrequencyEntry = static_cast<u8>(reached);
  // When the step-back lands on another entry, its frequency, ratio class and period replace the
  // chosen ones, so later stages see the frequency actually programmed.
  if (reached != selected) {
    const u8* entry = host.FrequencyTable + reached * kFrequencyEntryBytes;
    host.DdrFrequency = entry[kEntryFrequency];
    host.RatioClass = entry[kEntryRatioClass];
    host.MinClockPeriod = host.DdrFrequency < kDdrFrequencies ? host.ClockPeriods[host.DdrFrequency] : 0;
    TraceMessage(TRACE_MRC,
                 "MRC - DDR Speed reduced due to maximum CPU ratio dont support maximum DDR Frequency supported\n");
  }

  // On Westmere-EX the SMI link gets the prepare request before any clock register is written.
  if (host.CpuType == kCpuTypeWsmEx) SmiLinkRequest(host, kSmiLinkPrepare);
  // Clocking is brought up at the DDR3_800 entry, then the defaults are programmed, and only then
  // is the target entry programmed, if it differs. Any failure returns at once, leaving the host
  // partly updated.
  MrcStatus status = SetHostFbdChannelFreq(host, static_cast<u8>(start));
  if (status != MRC_SUCCESS) return status;
  ProgramClockDefaults(host);
  if (host.FrequencyEntry != start) {
    status = SetHostFbdChannelFreq(host, host.FrequencyEntry);
    if (status != MRC_SUCCESS) return status;
  }
  TraceMessage(TRACE_MRC, "MRC - InitFbdClocks[END]\n");
  return MRC_SUCCESS;
}

}  // namespace sillet
