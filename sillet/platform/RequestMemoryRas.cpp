// What setup asks of the memory stage, from extended CMOS into MemSetup,
// before any branch is initialised.
#include "../frame/Access.h"
#include "../frame/Print.h"
#include "../frame/Registers.h"
#include "../mrc/map/Interleave.h"
#include "ExtendedCmos.h"
#include "PlatformHooks.h"
#include "RasPolicy.h"

namespace sillet {

namespace {

constexpr u32 TRACE_MIRROR_CHOICE = TRACE_MAP_WARNING;

// RAS mode requested in CMOS 0x49 bits 1:0.
constexpr u8 kRasNone = 0, kRasRankSparing = 1, kRasMirroring = 2, kRasDddc = 3;
// The frequency limit the hub's straps may veto: bus 0, device 20,
// function 1, offset 0x98, bit 16.
constexpr u64 kIohFrequencyStrap = PciAddress(0, 20, 1, 0x98);
constexpr u32 kIohNoFrequencyLimit = 1u << 16;
constexpr u8 kSpareRequestRow = 3, kSpareRequestRank = 3;
constexpr u8 kBoardOptionMinimalMemory = 1u << 3;

u8 FrequencyLimit(u8 cmos4f) {
  switch (cmos4f & 0x70) {
    case 0x20: return 1;
    case 0x30:
    case 0x40: return 0;
    default: return 2;
  }
}

void RequestMirroring(MemSetup& setup) {
  TraceMessage(TRACE_BIOS,
               "BIOS - Requesting Mirroring Mode. Depending on system config inter- or intra-node mirror will be "
               "requested.\n");
  if (OemGetMirrorCap()) {
    TraceMessage(TRACE_BIOS,
                 "BIOS - System was mirror capable on last boot.  Configure mirror options for planned mirror "
                 "config.\n");
    setup.HemisphereMode = 0;
    if (!RiserPresent(0, 1) || OemGetInterMirrorCap()) {
      TraceMessage(TRACE_MIRROR_CHOICE,
                   "BIOS - CPU1 has single MBOX config with MBOX0 populated. Assume MemInterSocketMirror. \n");
      setup.MirrorRequest = kMirrorInterSocket;
      SetInterSocketMirrorPairs(setup);
    } else {
      TraceMessage(TRACE_BIOS,
                   "BIOS - CPU1 has dual MBOX config with MBOX0 and MBOX1 populated. Assume MemIntraSocketMirror.\n");
      setup.MirrorRequest = kMirrorIntraSocket;
      SetIntraSocketMirrorPairs(setup);
    }
  } else {
    TraceMessage(TRACE_BIOS,
                 "BIOS - Mirroring requested in BIOS setup.  However, system was NOT mirror capable last boot.\n");
    setup.MirrorRequest = kMirrorRequestNone;
  }
  setup.Options &= ~kOptionDoubleChipkill;
  setup.RankSparing = 0;
  setup.InterleaveType = kInterleaveNone;
}

void RequestRasMode(MemSetup& setup, u8 mode) {
  switch (mode) {
    case kRasRankSparing:
      TraceMessage(TRACE_BIOS, "BIOS - Requesting Rank Sparing Mode.\n");
      setup.RankSparing = 1;
      setup.Options &= ~kOptionDoubleChipkill;
      setup.MirrorRequest = kMirrorRequestNone;
      for (u32 n = 0; n < kNodeCount; ++n) {
        setup.Node[n].BranchEnable = 1;
        setup.Node[n].SpareMode = kSpareModeRank;
        setup.Node[n].SpareDimm = kSpareRequestRow;
        setup.Node[n].SpareRank = kSpareRequestRank;
      }
      TraceMessage(TRACE_BIOS, "BIOS - Rank sparing requested, will NOT request Interleave now.\n");
      setup.InterleaveType = kInterleaveNone;
      break;
    case kRasMirroring:
      RequestMirroring(setup);
      break;
    case kRasDddc:
      TraceMessage(TRACE_BIOS, "BIOS - Requesting DDDC Mode.\n");
      setup.RankSparing = 0;
      setup.Options |= kOptionDoubleChipkill;
      setup.MirrorRequest = kMirrorRequestNone;
      break;
    default:
      TraceMessage(TRACE_BIOS, "BIOS - NOT requesting a Memory RAS mode.\n");
      setup.MirrorRequest = kMirrorRequestNone;
      setup.RankSparing = 0;
      setup.Options &= ~kOptionDoubleChipkill;
      break;
  }
}

// The extended memory self test asked for by setup: taken once, the
// request bits are cleared in CMOS for the next boot.
void RequestExtendedTest(MemSetup& setup) {
  const u8 request = ReadExtendedCmos(kCmosExtendedTest);
  WriteExtendedCmos(kCmosExtendedTest, static_cast<u8>(request & 0xE8));
  if ((request & 0x07) == 0) return;
  setup.ExtendedMembistRequest = static_cast<u32>(request & 0x07) + 10;
  setup.ExtendedMembistFlag = request & 0x08;
  TraceMessage(TRACE_BIOS, "BIOS - Extended MemBist Execution Requested.\n");
}

void RequestRankMargining(MemSetup& setup) {
  setup.Options |= kOptionRankMargin18;
  setup.Options &= ~kOptionRankMargin29;
  if (ReadExtendedCmos(kCmosMemoryOptions) & 0x08) {
    TraceMessage(TRACE_BIOS, "BIOS - Rank Margining requested via CMOS bit CMOS_RANKM_ENABLED.\n");
    setup.Options |= kOptionRankMargin18 | kOptionRankMargin20 | kOptionRankMargin29;
  } else {
    TraceMessage(TRACE_BIOS, "BIOS - Rank Margining NOT requested via CMOS bit CMOS_RANKM_ENABLED.\n");
  }
}

// Boards past the first type and revision 4 can be told (option register
// bit 3) to bring up node 0 only.
void ApplyMinimalMemoryOverride(MemSetup& setup) {
  u8 a = 0, b = 0;
  ReadBoardId(&a, &b, nullptr);
  if (a == 0 && b < 4) return;
  u8 option = 0;
  ReadPlatformRegister(GetLocalSocketId(), kBoardOptionRegister, &option);
  if ((option & kBoardOptionMinimalMemory) == 0) return;
  // The platform memory table's second DDR channels stay as they are: the
  // table is in flash, and the branch flow has no way yet to take them out.
  for (u32 n = 0; n < kNodeCount; ++n) setup.Node[n].BranchEnable = n == 0 ? 1 : 0;
}

}  // namespace

void RequestMemoryRas(MemSetup& setup) {
  setup.Options &= ~kOptionKeepScratchC8;
  setup.FbdInitMode = 2;
  SetThermalParameters(setup, 6, 50, 16, 1000, 1500, 475);

  setup.DdrFrequencyLimit = FrequencyLimit(ReadExtendedCmos(kCmosFrequencyLimit));
  if (PciCfgRead32(kIohFrequencyStrap) & kIohNoFrequencyLimit) setup.DdrFrequencyLimit = 0;

  setup.VoltageChoice = 1;

  if (ReadExtendedCmos(kCmosInterleaveRequest) & 0x01) {
    TraceMessage(TRACE_BIOS, "BIOS - Requesting Node Interleave.\n");
    setup.InterleaveType = kInterleaveAll;
  } else {
    TraceMessage(TRACE_BIOS, "BIOS - NOT requesting Node Interleave.\n");
    setup.InterleaveType = kInterleaveBranchPairs;
  }

  RequestRasMode(setup, ReadExtendedCmos(kCmosRasMode) & 0x03);
  RequestExtendedTest(setup);
  RequestRankMargining(setup);
  ApplyMinimalMemoryOverride(setup);
}

}  // namespace sillet
