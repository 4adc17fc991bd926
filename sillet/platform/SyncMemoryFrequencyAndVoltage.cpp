// The DDR frequency limit and the memory voltage for the whole system,
// decided on the boot processor before any socket initialises its
// branches: it reads SPD byte 12 (tCKmin) and byte 6 (voltages) of every
// DIMM of every enabled branch, and each processor's clock ratio.
//
// The SPDs of a socket hang on that socket's own SMBus segments, reached
// only through that socket's SMBus engine: the scratch Host takes the
// socket's number for every read, so a 1.5 V-only DIMM on another socket
// is never missed (reading every socket through the boot processor's
// engine would read its own DIMMs over and over and could put the whole
// system at 1.35 V). The processors of one system are one generation (the
// interconnect stage runs them all as one model), so the boot processor's
// type is every socket's.
#include "../frame/Access.h"
#include "../frame/Print.h"
#include "../frame/Registers.h"
#include "../frame/Timer.h"
#include "../frame/TraceLevels.h"
#include "../mrc/Mrc.h"
#include "../mrc/spd/Spd.h"
#include "ExtendedCmos.h"
#include "PlatformGpio.h"
#include "PlatformHooks.h"
#include "VoltageRules.h"

namespace sillet {

namespace {

constexpr u8 kSpdTckMin = 12;
constexpr u8 kSpdVoltage = 6;
constexpr u8 kBoardVoltageRestriction = 0x2A;
constexpr u16 kBranchFailureRegister = 0x8C4;  // bits 16 + branch: failed; 18 + branch: skip
constexpr u16 kRatioRegister = 0xC050;         // R(0,0x50); + 0x800 for branch 1
constexpr u8 kCmosVoltage = 0x5C;              // 5:4 voltage state, 7:6 setup choice
constexpr u8 kNoFrequency = 0xFF;

u32 SpdDescriptor(u8 address) {
  return (static_cast<u32>(kSmbusEngineProcessor) << 28) | (static_cast<u32>(address) << 16) | kComponentSpd;
}

// The socket's segment select bit is changed under the executing
// processor's own semaphore token; the engine and the bit are those of
// the socket being read.
MrcStatus SelectSocketSegment(Host& scratch, u8 own, u8 branch) {
  if (scratch.SmbusSegment == branch) return MRC_SUCCESS;
  const u8 socket = scratch.Socket;
  scratch.Socket = own;
  const MrcStatus status =
      SetPlatformGpioBit(scratch, kSmbusSegmentSignal, static_cast<u8>(socket + 2), static_cast<u8>(branch & 1));
  scratch.Socket = socket;
  scratch.SmbusSegment = branch;
  MicroSecondDelay(&scratch, kSegmentSettleMicroseconds);
  return status;
}

}  // namespace

void SyncMemoryFrequencyAndVoltage(MemSetup& setup, Host& scratch) {
  TraceMessage(TRACE_MRC, "MRC - Sync SMI and DDR Freq across Socket \n");
  const u8 own = GetLocalSocketId();
  __builtin_memset(&scratch, 0, sizeof(scratch));
  scratch.Socket = own;
  scratch.DdrFrequency = kNoFrequency;
  scratch.GpioBase = static_cast<u16>(PciCfgRead32(PciAddress(0, 31, 0, 0x48)) & ~0x3Fu);
  scratch.SmbusSegment = kNoSmbusSegment;
  u32 regs[4] = {};
  CpuidQuery(1, 0, regs);
  scratch.CpuType = CpuTypeOf(regs[0]);
  ClaimSpdBusAtStart(scratch);

  u8 commonFreq = kNoFrequency;
  u8 flags = 0;
  u8 restriction = 0;
  u8 a = 0, b = 0;
  ReadBoardId(&a, &b, nullptr);
  if (a > 0 || b >= 4) {
    u8 reg2A = 0, reg25 = 0;
    ReadPlatformRegister(own, kBoardVoltageRestriction, &reg2A);
    ReadPlatformRegister(own, kBoardRiserRegister, &reg25);
    restriction = RiserVoltageRestriction(reg2A, reg25);
  }
  const bool westmere = scratch.CpuType == kCpuTypeWsmEx;

  u16 sockets[MAX_CPU_SOCKETS] = {};
  u32 count = 0;
  GetSystemCpuSocketList(sockets, &count);
  u8 seen = 0;  // bit = node (socket * 2 + branch)
  for (u32 i = 0; i < count; ++i) {
    const u8 s = static_cast<u8>(sockets[i]);
    scratch.Socket = s;
    scratch.SmbusSegment = kNoSmbusSegment;  // what this socket's select bit holds is not known
    for (u8 br = 0; br < 2; ++br) {
      const u8 node = static_cast<u8>(s * 2 + br);
      if (!setup.Node[node].BranchEnable) continue;
      scratch.Branch = br;
      for (u8 j = 0; j < 2; ++j) {
        // One segment serves both SMI channels of the branch.
        if (SelectSocketSegment(scratch, own, br) != MRC_SUCCESS) continue;
        for (u8 k = 0; k < 2; ++k) {
          for (u8 l = 0; l < 2; ++l) {
            const u32 spd = SpdDescriptor(static_cast<u8>(0xA0 + 8 * j + 4 * k + 2 * l));
            u8 tck = 0;
            if (ReadSmb(scratch, spd, kSpdTckMin, 1, &tck) != MRC_SUCCESS) continue;
            seen = static_cast<u8>(seen | (1u << node));
            commonFreq = FrequencyClassOfTckMin(tck, commonFreq);
            u8 voltage = 0;
            ReadSmb(scratch, spd, kSpdVoltage, 1, &voltage);
            flags = static_cast<u8>(flags | VoltageFlagsOfSpd(voltage, westmere, restriction != 0));
          }
        }
      }
    }
  }
  scratch.Socket = own;

  for (u8 node = 0; node < kNodeCount; ++node) {
    if (!(seen & (1u << node))) continue;
    const u8 s = static_cast<u8>(node / 2), br = static_cast<u8>(node % 2);
    const u32 failures = CsrRead32(s, 0, 1, kBranchFailureRegister);
    if (failures & (1u << (18 + br))) continue;
    CsrWrite32(s, 0, 1, kBranchFailureRegister, failures & ~(1u << (16 + br)));
    const u8 cls = FrequencyClassOfRatio(CsrRead32(s, 0, 24, static_cast<u16>(kRatioRegister + 0x800 * br)));
    if (cls < commonFreq) commonFreq = cls;
  }

  TraceMessage(TRACE_MRC, "Setup requested Frequency Limit - %d, Reducing Frequency Limit - %d\n", setup.DdrFrequencyLimit,
               commonFreq);
  if (commonFreq < setup.DdrFrequencyLimit) setup.DdrFrequencyLimit = commonFreq;

  if (flags == 0) {
    TraceMessage(TRACE_MRC, "ERROR:  No DIMMs detected with valid Voltage SPD information\n");
    return;
  }
  TraceMessage(TRACE_MRC, "Common Voltage - %d\n", flags);
  const VoltageDecision d = DecideMemoryVoltage(flags, ReadExtendedCmos(kCmosVoltage));
  switch (d.reason) {
    case VoltageReason::SetupAsked1v5:
      TraceMessage(TRACE_MRC, "Set to 1.5V operation at request of BIOS setup\n");
      break;
    case VoltageReason::AutoLowVoltage:
      TraceMessage(TRACE_MRC, "BIOS Setup set to Auto with 1.35V DIMMs. Set to 1.35V operation\n");
      break;
    case VoltageReason::NotSupported:
      TraceMessage(TRACE_MRC, "Set to 1.5V operation, Configuration does not support 1.35V\n");
      TraceMessage(TRACE_MRC, "BIOS Setup updated to Auto\n");
      break;
  }
  setup.VoltageChoice = d.choice;
  WriteExtendedCmos(kCmosVoltage, d.cmos5C);
  UpdateCmosChecksum();
}

u8 GetPlatformValue() { return kPlatformValue; }

}  // namespace sillet
