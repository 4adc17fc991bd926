// Stage 0: error logs, riser check, clock class, buffer reset, memory
// voltage, buffer type detection and the controller's base settings.
#include "../../frame/Access.h"
#include "../../frame/Print.h"
#include "../../frame/Timer.h"
#include "../McRegisters.h"
#include "../link/LinkRegisters.h"
#include "../map/MapRegisters.h"
#include "../MemCheckpoint.h"
#include "../link/SmiLink.h"
#include "../spd/Spd.h"
#include "../timing/FrequencyTable.h"
#include "HostTimings.h"
#include "Mc.h"
#include "McInternal.h"

namespace sillet {

namespace {

constexpr u32 kTagInitChipset = 0x4D42496E;  // MBIn
constexpr u32 kMsrFlexRatio = 0x194;
constexpr u64 kFlexRatioClockHz = 133333333;
constexpr u32 kResetHoldUs = 5000;  // each half of the reset pulse
constexpr u32 kBufferIdAddress = 0x40000000;
constexpr u32 kMb2Identification = 0x08818086;
constexpr u8 kVoltageLow = 2;       // 1.35 V DIMM operation
constexpr u8 kVoltageStandard = 1;

// Zeroed in BaseSettings: the first list before the device 16 and 17 loop, the second after the
// mirror register is cleared.
constexpr u16 kClearedFirst[] = {MC_LINK_2CB8, MC_SPARE_CONTROL, MC_SPARE_ENABLE, MC_MIRROR_CONTROL};
constexpr u16 kClearedSecond[] = {MC_MAPPER_MASK, MC_PREPARE_2A6C, MC_BASE_2C94};

// Step 7.
void BaseSettings(Host& host, bool wsm) {
  ModifyMc(host, MC_REFRESH_CONTROL, Bit(0), Bit(0));
  ModifyMc(host, MC_LINK_2CF0, 0x7FFF7FFF, wsm ? 0x7FF97159 : 0x31593159);
  // Written only when it reads 0, so a nonzero value already there is kept.
  if (ReadMc(host, MC_LINK_2CEC) == 0) WriteMc(host, MC_LINK_2CEC, 0x27BFF);
  WriteMc(host, MC_LINK_2CF4, 0x594);
  ModifyMc(host, MC_BASE_2AFC, FieldMask(28, 19) | FieldMask(17, 1),
           FieldValue(17, 1, 0x8C00) | FieldValue(23, 19, wsm ? 0x18 : 0x08) | FieldValue(28, 24, wsm ? 0x09 : 0x08));
  ModifyMc(host, MC_CLOCK_CROSSING_2AF8, FieldMask(24, 18) | FieldMask(15, 5),
           FieldValue(7, 5, 1) | FieldValue(10, 8, 1) | FieldValue(15, 11, 1) | FieldValue(24, 18, 0x0C));
  // Runs after the common update, so on Westmere-EX the bits this mask shares with the fields just
  // set end up 0.
  if (wsm) ModifyMc(host, MC_CLOCK_CROSSING_2AF8, 0x41CFF6C0, 0);  // bit 30 among the cleared
  WriteMc(host, MC_CLOCK_CROSSING_2CB4, 0);
  WriteMc(host, MC_CLOCK_CROSSING_2CE8, 0);
  ModifyMc(host, MC_BASE_2888, Bit(6), Bit(6));
  ModifyMc(host, MC_BASE_2CDC, 0x7FC1F, 0x7FC1F);
  for (u16 reg : kClearedFirst) WriteMc(host, reg, 0);
  ModifyMc(host, MC_LINK_2ACC, Bit(9), 0);
  // Clears bit 17 in eight uncore config registers: devices 16 and 17, functions 0 and 2, offsets
  // 0x80 and 0xA0.
  for (u32 device = 16; device <= 17; ++device)
    for (u32 function = 0; function <= 2; function += 2)
      for (u32 reg = 0x80; reg <= 0xA0; reg += 0x20) ModifyU(host, device, function, reg, Bit(17), 0);
  ModifyMc(host, MC_MIRROR_288C, wsm ? (FieldMask(17, 16) | FieldMask(23, 19)) : (FieldMask(17, 16) | Bit(19)), 0);
  for (u16 reg : kClearedSecond) WriteMc(host, reg, 0);
  ModifyMc(host, MC_REFRESH_TICK, FieldMask(24, 0), FieldValue(23, 13, 0x41) | FieldValue(12, 1, 8));
  // Sets bit 29 and clears bit 10; the timing stage later rewrites both from the option bits.
  ModifyMc(host, MC_PAGE_POLICY, Bit(29) | Bit(10), Bit(29));
  if (ReadMc(host, MC_PREPARE_2874) & Bit(0)) ModifyMc(host, MC_PREPARE_2874, Bit(0), 0);
  if (wsm) {
    ModifyMc(host, MC_PREPARE_2874, Bit(5), Bit(5));
    WriteMc(host, MC_BASE_2E44, 0x01010101);
    WriteMc(host, MC_BASE_2CA4, 0x01010101);
  }
}

// Step 8.
void AdjustOptions(Host& host, bool wsm) {
  // Clears option bits the later stages read: Westmere-EX drops open page and the short
  // turnarounds (bits 31 and 30), and Nehalem-EX or an MB1 buffer drops write-to-write 4 and the
  // table byte 18 override. It reads MbType, so it must run after DetectMillbrook.
  if (host.BranchTraining == 2) host.Options2 &= ~Bit(4);
  if (wsm && host.CpuStepping == kSteppingB0) host.Options &= ~(Bit(28) | Bit(4));
  if (wsm) host.Options &= ~(Bit(31) | Bit(30));
  if (!wsm || host.MbType == 1) {
    host.Options2 &= ~(Bit(0) | Bit(1) | Bit(2) | Bit(4));
    host.Options &= ~Bit(3);
    TraceMessage(TRACE_MC, "\nW2W=4 not supported with NHM-EX or MB1, W2W will be set to 5\n");
  }
  if (!wsm) {
    host.Options2 &= ~Bit(3);
    host.Options &= ~(Bit(5) | Bit(6));
  }
}

// Step 6: a buffer that does not answer 5 ms after the reset is an MB1.
MrcStatus DetectMillbrook(Host& host) {
  // The ID is read from the buffer of SMI channel 0, DDR channel 0; only an MB2 answer leads on to
  // SMI channel 1's buffer, and a failed read there returns before any BufferId is stored.
  MrcStatus status = SelectSmbusSegment(host, host.Branch, 0);
  if (status != MRC_SUCCESS) return status;
  u32 id = 0;
  if (ReadAmbSmb(host, host.Smi[0].Ddr[0], kBufferIdAddress, &id) != MRC_SUCCESS) {
    host.MbType = 1;
    TraceMessage(TRACE_MC, "MRC - Detect MB1 Present\n");
    if (host.VoltageChoice == kVoltageLow) {
      TraceMessage(TRACE_MC, "MRC - WARNING: MB1 does not support LV DIMMs\n");
      return MRC_INVALID_DIMM;
    }
    return MRC_SUCCESS;
  }
  if (id != kMb2Identification) {
    TraceMessage(TRACE_MC, "MRC - WARNING: Plaform has an unrecognized millbrook type.\n");
    return MRC_STRUCTURE_FAILURE;
  }
  host.MbType = 2;
  TraceMessage(TRACE_MC, "MRC - Detect MB2 Present[%08x]\n", id);
  u32 other = 0;
  status = ReadAmbSmb(host, host.Smi[1].Ddr[0], kBufferIdAddress, &other);
  if (status != MRC_SUCCESS) return status;
  // Both IDs are stored on every DDR channel before they are compared, so a mismatch still leaves
  // them recorded.
  for (u32 d = 0; d < kDdrChannels; ++d) {
    host.Smi[0].Ddr[d].BufferId = id;
    host.Smi[1].Ddr[d].BufferId = other;
  }
  return other == id ? MRC_SUCCESS : MRC_AMB_NOT_COMPATIBLE;
}

MrcStatus InitChipsetSteps(Host& host) {
  if (host.CpuType == kCpuTypeOther) {
    TraceMessage(TRACE_MC, "MRC - ERROR: Unsupported CPU type detected\n");
    return MRC_ICH_CONFIG_FAILURE;
  }
  const bool wsm = host.CpuType == kCpuTypeWsmEx;

  // 1, 2. Error logs and the riser.
  ResetErrorLogs(host.Socket, host.Branch);
  // Bit 18 + Branch of this register marks a fault; otherwise bit 16 + Branch is cleared, e.g.
  // bits 19 and 17 for branch 1.
  const u32 riser = ReadU(host, 1, 0, 0xC4);
  if (riser & Bit(18 + host.Branch)) return MRC_RISER_FAULT;
  WriteU(host, 1, 0, 0xC4, riser & ~Bit(16 + host.Branch));

  // 3. Clocks.
  host.BaseClockCode = kBaseClock133;
  const u32 fMc = MemoryClockMhz(host);
  host.RatioClass = UncoreFrequencyClass(fMc);
  TraceMessage(TRACE_MC, "MRC - S%d.Br%d.Uncore Freq = %dMHz\n", host.Socket, host.Branch, fMc);
  // The ratio in MSR bits 15:8 times 133333333 Hz; ratio 32 gives 4266666656 and fits, while 33 or
  // above is clamped to 0xFFFFFFFF.
  const u64 processor = ((ReadMsr(kMsrFlexRatio) >> 8) & 0xFF) * kFlexRatioClockHz;
  host.ProcessorClock = processor > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(processor);

  // 4. Buffer reset pulse.
  TraceMessage(TRACE_MC, "MRC - Reset Millbrook[START]\n");
  // Assert, then release; a failing call returns before its hold delay.
  MrcStatus status = FbdReset(host, false);
  if (status != MRC_SUCCESS) return status;
  MicroSecondDelay(&host, kResetHoldUs);
  status = FbdReset(host, true);
  if (status != MRC_SUCCESS) return status;
  MicroSecondDelay(&host, kResetHoldUs);
  TraceMessage(TRACE_MC, "MRC - Reset Millbrook[END]\n");

  // 5. Memory voltage.
  if (wsm) {
    if (host.PlatformValue == 2) {
      status = ConfigureMemoryVr(host);
      if (status != MRC_SUCCESS) return status;
    }
  } else {
    // Nehalem-EX is forced to standard voltage, so the MB1 low-voltage check in DetectMillbrook
    // cannot fail there.
    host.VoltageChoice = kVoltageStandard;
    TraceMessage(TRACE_MC, "MRC - WARNING: NHM-EX does not support LV DIMMs\n");
  }

  // 6. Buffer type.
  status = DetectMillbrook(host);
  if (status != MRC_SUCCESS) return status;

  // 7, 8.
  BaseSettings(host, wsm);
  AdjustOptions(host, wsm);
  return MRC_SUCCESS;
}

}  // namespace

// The checkpoint is posted before any step runs, and the status is traced whether or not it is
// success.
MrcStatus InitChipset(Host& host) {
  MemCheckpoint(host.Socket, host.Branch, kCheckpointInitChipset, kTagInitChipset);
  const MrcStatus status = InitChipsetSteps(host);
  TraceMessage(TRACE_MC, "MRC - InitChipset[END]. STATUS = %08x\n", status);
  return status;
}

}  // namespace sillet
