// Programs the branch's memory clocking from one frequency table entry.
#include "../../frame/Print.h"
#include "../../frame/Timer.h"
#include "../../platform/ElectricalHooks.h"
#include "../McRegisters.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "FrequencyTable.h"
#include "Timing.h"
#include "TimingRules.h"

namespace sillet {

namespace {


// Westmere-EX: lane select and electrical defaults, with the electrical
// registers unlocked for the duration.
void PrepareWestmereElectrical(Host& host) {
  // The unlock value read here is written back at the end, so bit 0 is added only while the lane
  // select and electrical fields are written.
  const u32 unlock = ReadU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG);
  WriteU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG, unlock | Bit(0));
  ModifyR(host, 1, R1_LANE_SELECT, FieldMask(5, 0), FieldMask(5, 0));
  ModifyR(host, 1, R1_ELECTRICAL_C4, FieldMask(31, 13),
          FieldValue(31, 28, 6) | FieldValue(27, 22, 0x2D) | FieldValue(21, 16, 0x2E) | FieldValue(15, 13, 1));
  WriteU(host, U_UNLOCK_DEVICE, U_UNLOCK_FUNCTION, U_UNLOCK_REG, unlock);
}

}  // namespace

MrcStatus SetHostFbdChannelFreq(Host& host, u8 e) {
  TraceMessage(TRACE_MRC, "MRC - SetHostFbdChannelFreq[START]\n");
  MemCheckpoint(host.Socket, host.Branch, kCheckpointChannelFrequency, Tag('M', 'C', 'h', 'F'));
  const bool westmere = host.CpuType == kCpuTypeWsmEx;
  // e indexes the flat byte table with no bound check, so callers must pass an entry below
  // kFrequencyEntries.
  const u8* entry = host.FrequencyTable + static_cast<u32>(e) * kFrequencyEntryBytes;

  u32 value = 0, mask = 0;
  // value and mask start at zero. If the hook leaves them untouched, both transmit registers are
  // written with zero.
  OemHookGetProcElecParm(host, &value, &mask);
  if (westmere) PrepareWestmereElectrical(host);
  WriteR(host, 2, R2_PROC_TX_VALUE, value);
  WriteR(host, 2, R2_PROC_TX_MASK, mask);
  if (westmere) OemHookOverRidePerLaneProcEQ(host);

  ModifyR(host, 2, R2_CLOCK_98, Bit(3), 0);
  ModifyR(host, 2, R2_LINK_CONTROL, Bit(9), (host.Options & kOptionLinkControlBit9) ? Bit(9) : 0);
  ModifyR(host, 2, R2_CLOCK_70, FieldMask(3, 0), 7);
  ModifyR(host, 0, R0_MINIMUM_RATIO, FieldMask(5, 0), entry[kEntryMinRatio]);
  // The full-width mask rebuilds the whole ratio register from the entry's five fields. For
  // example, multiplier 5 and divisor 3 give low bits 5 | 3 << 5 = 0x65.
  ModifyR(host, 2, R2_CLOCK_RATIO, 0xFFFFFFFF,
          FieldValue(4, 0, entry[kEntryMultiplier]) | FieldValue(9, 5, entry[kEntryDivisor]) |
              FieldValue(20, 16, entry[kEntryRatio20]) | FieldValue(27, 21, entry[kEntryRatio27]) |
              FieldValue(31, 28, entry[kEntryRatio31]));
  ModifyR(host, 2, R2_CLOCK_C8, FieldMask(12, 0), 0x49);
  WriteR(host, 2, R2_CLOCK_B8, westmere ? 0x115533 : 0x104533);
  if (westmere) {
    ModifyR(host, 0, R0_CROSSING_9C, FieldMask(13, 8), FieldValue(13, 8, 4));
  } else {
    // Bit 8 is cleared and the entry's value is placed in bits 13:9.
    ModifyR(host, 0, R0_CROSSING_9C, FieldMask(13, 8), FieldValue(13, 9, entry[kEntryCrossing9C]));
  }
  ModifyR(host, 2, R2_CLOCK_68, FieldMask(3, 0), 0xF);
  ModifyR(host, 2, R2_LINK_CONTROL, Bit(0), Bit(0));
  MicroSecondDelay(&host, kClockSettleUs);

  // Both rates are read after the settle delay, so they reflect the ratios just written. Each
  // direction sets its own crossing bits, and equal rates leave all three bits cleared.
  const u64 memory = MemoryClock(host);
  const u64 uncore = UncoreClock(host);
  ModifyMc(host, MC_CLOCK_CROSSING_2AF8, Bit(29), memory < uncore ? Bit(29) : 0);
  ModifyMc(host, MC_CLOCK_CROSSING_2CB4, Bit(3), uncore < memory ? Bit(3) : 0);
  ModifyMc(host, MC_CLOCK_CROSSING_2CE8, Bit(5), uncore < memory ? Bit(5) : 0);

  // With this option the whole 2CB4 register is overwritten, replacing bit 3 set just above. When
  // no table row matches, zero is written.
  if (host.Options & kOptionClockCrossingTable) {
    WriteMc(host, MC_CLOCK_CROSSING_2CB4, ClockCrossingValue(entry, host.CpuType, host.CpuStepping));
  }
  // Power-down mode is turned off for quad-rank DIMMs on Westmere-EX when SetupByte1B is 1 or 2.
  if (host.HasQuadRank && (host.SetupByte1B == 1 || host.SetupByte1B == 2) && westmere) host.PowerDownMode = 0;
  TraceMessage(TRACE_MRC, "MRC - SetHostFbdChannelFreq[END]\n");
  return MRC_SUCCESS;
}

}  // namespace sillet
