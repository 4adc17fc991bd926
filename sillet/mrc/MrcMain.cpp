// MrcEntry and MrcMain: the memory stage on the boot processor, from the
// settings block to the output structures in physical memory.
#include "../frame/Access.h"
#include "../frame/Fatal.h"
#include "../frame/Math64.h"
#include "../frame/ModuleEntry.h"
#include "../frame/Print.h"
#include "../frame/Progress.h"
#include "../frame/Registers.h"
#include "../frame/Timer.h"
#include "../platform/ExtendedCmos.h"
#include "../platform/PlatformHooks.h"
#include "../platform/RasPolicy.h"
#include "MemCheckpoint.h"
#include "MrcAssert.h"
#include "Mrc.h"
#include "map/MemoryInstall.h"
#include "map/SystemMemory.h"
#include "output/Output.h"
#include "spd/Spd.h"
#include "Pipe.h"

namespace sillet {

namespace {

constexpr u16 LockRegister294 = 0x294;       // device 0, function 2, offset 0x94
constexpr u32 kOptionUnlock294 = 1u << 6;

constexpr u32 bit(u32 n) { return 1u << n; }

// The memory test covers the first 256 MB.
constexpr u32 kMemoryTestLength = 0x10000000;

// Failing memory stops the boot: no map, no memory to hand over.
[[noreturn]] void StopNoMemory() {
  ReportNoMemory();
  AssertOnError(MRC_FATAL_NO_MEMORY);
}

bool AnyBranchWorks(const MhubDiscoveryList& list) {
  for (u32 h = 0; h < list.NumOfHubs && h < kMaxHubs; ++h)
    for (u32 b = 0; b < kBranchesPerHub; ++b)
      if (list.Hub[h].Branch[b].Status == MRC_SUCCESS) return true;
  return false;
}

bool Working(const BranchRecord& r) { return r.Status == MRC_SUCCESS && r.NumOfDimms != 0; }

// Branches with different buffer types: on one processor generation only
// one type can stay. Returns the lowest CPU stepping code of the branches
// that remain.
u8 SettleBufferTypes(MemSetup& setup, MhubDiscoveryList& list) {
  setup.MixedMbTypes = 0;
  setup.MbType = 0;
  setup.CpuType = 0;
  bool first = true;
  for (u32 h = 0; h < list.NumOfHubs && h < kMaxHubs; ++h) {
    for (u32 b = 0; b < kBranchesPerHub; ++b) {
      const BranchRecord& r = list.Hub[h].Branch[b];
      if (!Working(r)) continue;
      if (first) {
        setup.MbType = r.MbType;
        first = false;
      } else if (r.MbType != setup.MbType) {
        setup.MixedMbTypes = 1;
      }
    }
  }
  if (setup.MixedMbTypes == 1) {
    for (u32 h = 0; h < list.NumOfHubs && h < kMaxHubs; ++h) {
      HubRecord& hub = list.Hub[h];
      for (u32 b = 0; b < kBranchesPerHub; ++b) {
        BranchRecord& r = hub.Branch[b];
        if (!Working(r)) continue;
        if (r.CpuType == kCpuTypeNhmEx && r.MbType == 2) {
          TraceMessage(TRACE_MRC,
                       "MRC - S%d.B%d - Platform has mixed MB1 and MB2 with NHM-EX, so disabling riser with MB2.\n",
                       hub.HubId, r.BranchId);
        } else if (r.CpuType == kCpuTypeWsmEx && r.MbType == 1) {
          TraceMessage(TRACE_MRC,
                       "MRC - S%d.B%d - Platform has mixed MB1 and MB2 with WSM-EX, so disabling riser with MB1.\n",
                       hub.HubId, r.BranchId);
        } else {
          continue;
        }
        __builtin_memset(&r, 0, sizeof(r));
        r.Status = MRC_AMB_NOT_COMPATIBLE;
      }
    }
  }
  u8 lowestStepping = 0xFF;
  for (u32 h = 0; h < list.NumOfHubs && h < kMaxHubs; ++h) {
    for (u32 b = 0; b < kBranchesPerHub; ++b) {
      const BranchRecord& r = list.Hub[h].Branch[b];
      if (!Working(r)) continue;
      setup.MbType = r.MbType;
      setup.CpuType = r.CpuType;
      if (r.CpuStepping < lowestStepping) lowestStepping = r.CpuStepping;
    }
  }
  return lowestStepping;
}

void AdjustOptionsByGeneration(MemSetup& setup, u8 lowestStepping) {
  if (setup.CpuType == kCpuTypeWsmEx && lowestStepping == 0x10) setup.Options &= ~(bit(28) | bit(4));
  if (setup.CpuType == kCpuTypeWsmEx) setup.Options &= ~(bit(31) | bit(30));
  if (setup.CpuType == kCpuTypeNhmEx || setup.MbType == 1) {
    setup.Options2 &= ~(bit(0) | bit(1) | bit(2) | bit(4));
    setup.Options &= ~bit(3);
  }
  if (setup.CpuType == kCpuTypeNhmEx) {
    setup.Options2 &= ~bit(3);
    setup.Options &= ~(bit(5) | bit(6));
  }
}

}  // namespace

u8 CpuTypeOf(u32 signature) {
  switch (signature & 0xFFFF0) {
    case 0x206E0: return kCpuTypeNhmEx;
    case 0x206F0: return kCpuTypeWsmEx;
    default: return kCpuTypeOther;
  }
}

u8 CpuSteppingCodeOf(u32 signature) {
  const u8 stepping = static_cast<u8>(signature & 0xF);
  switch (CpuTypeOf(signature)) {
    case kCpuTypeNhmEx: return (stepping == 5 || stepping == 6) ? stepping : 0xFF;
    case kCpuTypeWsmEx: return stepping <= 2 ? static_cast<u8>(0x10 + stepping) : 0xFF;
    default: return 0xFF;
  }
}

void PerformRendezvousRequest(Host& host, u8 request) {
  if (request == kRendezvousHandSpdBus) {
    HandOffSpdBusToBmc(host);
    IoWrite8(StatusPort, 11);
    return;
  }
  IoWrite8(StatusPort, 14);
  TakeSpdBusFromBmc(host);
  WriteExtendedCmos(kCmosExtendedTest, static_cast<u8>(ReadExtendedCmos(kCmosExtendedTest) | 0x10));
}

MrcStatus MrcMain(MemSetup& setup, PhysAddr systemMemoryAddress, PhysAddr discoveryListAddress) {
  const u8 own = GetLocalSocketId();
  const u64 start = ReadUncoreClock(own);

  MhubDiscoveryList list;
  __builtin_memset(&list, 0, sizeof(list));
  SetMemSetupDefaults(setup);
  RequestMemoryRas(setup);
#if !SILLET_IMAGE
  if (MemSetupSeam seam = ActiveMemSetupSeam()) seam(setup);
#endif
  setup.DiscoveryListAddress = AddressOf(&list);
  // Only the two modes have a protocol: with any other value the SBSP would
  // start PBSPs it never collects, and they would wait in the pipe for ever.
  if (setup.FbdInitMode != kInitBySbsp && setup.FbdInitMode != kInitPerSocket) {
    TraceMessage(TRACE_MRC, "MRC - MFbdInitMode %d is not valid, using %d\n", setup.FbdInitMode, kInitPerSocket);
    setup.FbdInitMode = kInitPerSocket;
  }

  const u32 scratch = CsrRead32(own, 0, 0, ScratchRegisterC8);
  CsrWrite32(own, 0, 0, ScratchRegisterC8, (setup.Options & kOptionKeepScratchC8) ? scratch : 0);
  // May reset the platform (once: the word survives that reset).
  ApplyWorkarounds(setup);

  // The chipset SMBus and power-management functions, before any socket
  // needs the SMBus.
  if (FindChipsetSmbus(setup) != MRC_SUCCESS) AssertOnError(MRC_ICH_CONFIG_FAILURE);
  // The Host of the stage serves as the decision's scratch Host first (one
  // Host on the stack, not two); it is cleared again below.
  Host host;
  SyncMemoryFrequencyAndVoltage(setup, host);

  for (u32 i = 0; i < 2; ++i) {
    if (setup.SkipNode[i] < kNodeCount) setup.Node[setup.SkipNode[i]].BranchEnable = 0;
  }
  setup.PlatformValue = GetPlatformValue();

  __builtin_memset(&host, 0, sizeof(host));
  host.MemSetupAddress = AddressOf(&setup);
  host.Socket = own;
  host.EntryMode = 0;
  host.FbdInitMode = setup.FbdInitMode;

  // The early stops report what the sockets found; there is no map yet.
  if (FbdMemoryInit(host) != MRC_SUCCESS || !AnyBranchWorks(list)) {
    PrintStatusPerBranch(list, nullptr);
    StopNoMemory();
  }

  AdjustOptionsByGeneration(setup, SettleBufferTypes(setup, list));

  SystemMemory systemMemory;
  __builtin_memset(&systemMemory, 0, sizeof(systemMemory));
  host.Socket = own;
#if !SILLET_IMAGE
  // Scripted branch results (the driver's own tests) describe no memory the
  // hardware has: there is nothing to map, and the stage ends here.
  const bool mapped = ActiveSocketRunSeam() == nullptr;
#else
  constexpr bool mapped = true;
#endif
  if (mapped) FbdMemoryInstall(host, systemMemory, setup);

  if (setup.Options & kOptionUnlock294) {
    u16 sockets[MAX_CPU_SOCKETS] = {};
    u32 count = 0;
    GetSystemCpuSocketList(sockets, &count);
    for (u32 i = 0; i < count; ++i) {
      CsrWrite32(sockets[i], 0, 0, LockRegister294, CsrRead32(sockets[i], 0, 0, LockRegister294) | 1);
    }
  }

  PrintStatusPerBranch(list, mapped ? &systemMemory : nullptr);
  if (mapped) {
    if (systemMemory.UsableMemory == 0) {
      TraceMessage(TRACE_MRC, "MRC - No memory discovered during memory initialization\n");
      StopNoMemory();
    }
    RunMemoryTest(0, kMemoryTestLength);
  }

  TraceMessage(TRACE_MRC, "\n******* Copying MRC output structures to physical memory. *******");
  TraceMessage(TRACE_MRC, "\n******* Copying SYSTEM_MEMORY to       0x%016X *******", systemMemoryAddress);
  TraceMessage(TRACE_MRC, "\n******* Copying MHUB_DISCOVERY_LIST to 0x%016X *******", discoveryListAddress);
  MemCopyToPhys(systemMemoryAddress, &systemMemory, kSystemMemorySize);
  MemCopyToPhys(discoveryListAddress, &list, kDiscoveryListSize);
  BuildExtendedMemoryTestInfo(list);
  BuildDdrMarginInfo(list);
  TraceMessage(TRACE_MRC, "\n******* Copying MRC output structures to physical memory done. *******");
  MemCheckpoint(0, 0, kCheckpointMemoryInitDone, Tag('M', 'F', 'i', 'n'));
  // The DIMMs' sensors are the BMC's again once the memory stage is done.
  host.Socket = own;
  ReleaseSpdBusAtEnd(host);

  if (ReadSmiRetrainCounter(own) != 0) {
    PrintDebugMessage(0x20000, "BIOS - successful boot, clearing SMI retrain counter.\n");
  }
  ClearSmiRetrainCounter(own);

  u32 microseconds = 0;
  const u64 seconds = Divide64By32(ElapsedMicroseconds(nullptr, start), 1000000, &microseconds);
  TraceMessage(TRACE_MRC, "\nMRC - Memory Initialization took %d.%d seconds to complete\n\n",
               static_cast<u32>(seconds), microseconds);
  return MRC_SUCCESS;
}

u8 MrcEntry() {
  TraceMessage(TRACE_MRC, "\n\n MRC Version: %02u.%02u-RC%02u \n\n", 2, 0, 0);
  MemSetup setup;
  __builtin_memset(&setup, 0, sizeof(setup));
  PrepareMemoryPlatform();
  // A failed stage must not look like a successful one: nothing reached
  // memory, so the host has no map to use.
  if (MrcMain(setup, kSystemMemoryAddress, kDiscoveryListAddress) != MRC_SUCCESS) return kMrcEntryFailed;
  return setup.ResultByte;
}

}  // namespace sillet
