// QpiStageMain: the QuickPath stage of mode 0. It builds HostParm, checks
// the platform, then takes the boot path the SBSP's socket information
// register selects: the first pass after power-on (8) finds the sockets and
// records them everywhere, the pass after a speed reset (4) re-applies the
// boot decoders, and the full pass (2) explores, routes, checks the links,
// splits the I/O resources and programs every decoder. Paths 8 and 4 always
// end in a reset, path 2 only when a step asked for one.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiRouting.h"
#include "QpiRc/QpiStage.h"
#include "frame/ModuleEntry.h"
#include "frame/Progress.h"
#include "frame/Registers.h"
#include "frame/Timer.h"
#include "mrc/Pipe.h"

namespace sillet {

namespace {

// Uncore registers of the boot decoders and the node-mode-3 hand-shake.
constexpr u16 IOH_NODE_COPY_REGISTER = 0x40D8;  // copied from the SBSP
constexpr u16 START_HANDSHAKE_REGISTER = 0x480; // bit 8 request, low byte 0xF8 acknowledge
constexpr u16 START_RELEASE_REGISTER = 0x884;   // bit 0 releases the CPUs behind this one
constexpr u32 LINK_CONTROL_OFFSET = 0x44;       // in a router port block
constexpr u32 LINK_CONTROL_BIT17 = 1u << 17;

constexpr u32 DECODE_BOOT_FIELDS = FieldMask(23, 18);  // cleared before the boot enables are set
constexpr u32 DECODE_BOOT_SBSP = 0x30003;
constexpr u32 DECODE_BOOT_OTHERS = 0x0303000B;
constexpr u32 DECODE_BIT4 = 1u << 4;

constexpr u32 HANDSHAKE_REQUEST = 1u << 8;
constexpr u32 HANDSHAKE_ACK = 0xF8;
constexpr u32 HANDSHAKE_SETTLE_US = 1000;

constexpr u32 READY_POLLS = 5000;
constexpr u32 READY_POLL_US = 1000;
constexpr u32 DEBUG_MASK_SELECTOR1 = 1u << 1;
constexpr u32 DEBUG_MASK_OPTION6 = 1u << 6;
constexpr u32 DEBUG_MASK_OPTION7 = 1u << 7;
constexpr u32 DEBUG_MASK_LEVEL_SHIFT = 24;
constexpr u32 DEBUG_MASK_LEVEL = 0xFu << DEBUG_MASK_LEVEL_SHIFT;

constexpr u32 SIGNATURE_STEPPING = 0xF;

constexpr u8 MMCFG_PRESENCE_UNKNOWN = 0xF0;   // every socket, before the topology is known
constexpr u8 IOL_ENTRY_ALL_SLOTS = 0xFF;

// Byte 0x025 of the coherence options, copied into debug mask bit 7.
constexpr u32 COHERENCE_OPTION_25 = 0x025 - 0x01B;


u8 SocketBit(u8 socket) { return u8(1u << (socket & 7)); }

// The checkpoint sink the topology and route steps call; the stage's MMCFG
// base is the one in the local decoder.
void StageCheckpoint(u8 socketMask, u8 type, u8 portNibble, u8 major, u8 minor) {
  QpiProgress(GetMmcfgBase(), socketMask, type, portNibble, major, minor);
}

u32 Read(u8 socket, u16 offset) { return CsrRead32(socket, 0, 0, offset); }
void Write(u8 socket, u16 offset, u32 value) { CsrWrite32(socket, 0, 0, offset, value); }
void Modify(u8 socket, u16 offset, u32 mask, u32 value) { CsrModify32(socket, 0, 0, offset, mask, value); }

u8 PresentCpus(const SocketData& sd) {
  u8 mask = 0;
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++)
    if (sd.cpu[s].node.Valid()) mask |= SocketBit(s);
  return mask;
}

u8 PresentIohs(const SocketData& sd) {
  u8 mask = 0;
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++)
    if (sd.ioh[i].node.Valid()) mask |= SocketBit(i);
  return mask;
}

bool HasLinkToIoh(const SocketData& sd, u8 cpu, u8 ioh) {
  for (u8 k = 0; k < QPI_CPU_LINKS; k++)
    if (sd.cpu[cpu].link[k].LeadsTo(ioh, SOCKET_TYPE_IOH)) return true;
  return false;
}

// The start-up path flags a losing processor in bit 0 of its pipe start
// register by its signature; the SBSP never runs that branch, so its own
// flag is the one its signature gives.
u32 OwnStartFlag() {
  u32 regs[4];
  CpuidQuery(1, 0, regs);
  return StartupPipeStartFlag(regs[0]);
}

// 0x40E0 of the boot decoders: MMCFG base, every socket present, bus option.
void WriteBootMmcfgDecoder(u8 socket, const HostParm& block) {
  const u32 BaseAddr = block.MmcfgBase >> 28;
  QPI_ASSERT((BaseAddr != 0x0) && (BaseAddr != 0xF), QPI_SRC_MAIN, __LINE__);
  const u32 value = DecoderCsrRead(socket, MMCFG_BASE_REGISTER, block.MmcfgBase) & ~0xFFFFFu;
  DecoderCsrWrite(socket, MMCFG_BASE_REGISTER,
                  value | BaseAddr | (u32(MMCFG_PRESENCE_UNKNOWN) << 4) | (u32(block.BusLimitOption & 0x1F) << 12) |
                      (4u << 17),
                  block.MmcfgBase);
}

// Step a of paths 8 and 4 (and b of path 2): the SBSP's own boot decoders.
void ProgramLocalBootDecoders(const HostParm& block) {
  QpiCheckpoint(block, SocketBit(block.SbspId), PROGRESS_TYPE_CPU, PROGRESS_KEEP, CP_BOOT_DECODERS, 0);
  ProgramIolSadEntry(QPI_LOCAL_SOCKET, IOL_ENTRY_BUS, BootBusTargetList(block.LiohSocId), IOL_ENTRY_ALL_SLOTS,
                     block.MmcfgBase);
  WriteBootMmcfgDecoder(QPI_LOCAL_SOCKET, block);
  const u32 enables = LocalCsrRead32(SAD_DECODE_ENABLE_REGISTER);
  LocalCsrWrite32(SAD_DECODE_ENABLE_REGISTER,
                  ReplaceBits(enables, DECODE_BOOT_FIELDS | DECODE_BOOT_SBSP, DECODE_BOOT_SBSP));
  for (u8 e = IOL_ENTRY_MMIOL_LOW; e <= IOL_ENTRY_IOAPIC; e++) ClearIolSadEntry(QPI_LOCAL_SOCKET, e, block.MmcfgBase);
}

// Step d: the boot decoders of every other present CPU.
void ProgramOtherBootDecoders(const HostParm& block, const SocketData& sd, u32 busList) {
  const u8 firstPassNode = block.NodeMode != 0 ? IohNodeId(block.LiohSocId) : CpuNodeId(block.SbspId);
  const u8 biosIoh = block.NodeMode != 0 ? block.LiohSocId : block.SbspId;
  const u32 nodeCopy = LocalCsrRead32(IOH_NODE_COPY_REGISTER);
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!sd.cpu[s].node.Valid() || s == block.SbspId) continue;
    QpiCheckpoint(block, SocketBit(s), PROGRESS_TYPE_CPU, PROGRESS_KEEP, CP_OTHER_DECODERS, 0);
    ProgramIolSadEntry(s, IOL_ENTRY_BUS, busList, IOL_ENTRY_ALL_SLOTS, block.MmcfgBase);
    ProgramIolSadEntry(s, IOL_ENTRY_FIRST_PASS, 0x11111111u * firstPassNode, IOL_ENTRY_ALL_SLOTS, block.MmcfgBase);
    ProgramIolSadEntry(s, IOL_ENTRY_LEGACY_IO, busList, IOL_ENTRY_ALL_SLOTS, block.MmcfgBase);
    WriteBootMmcfgDecoder(s, block);
    Modify(s, SAD_IOH_NODE_REGISTER, FieldMask(20, 17) | FieldMask(12, 9),
           (u32(IohNodeId(block.LiohSocId)) << 17) | (u32(IohNodeId(biosIoh)) << 9));
    Write(s, IOH_NODE_COPY_REGISTER, nodeCopy);
    Modify(s, SAD_DECODE_ENABLE_REGISTER, DECODE_BOOT_FIELDS | DECODE_BOOT_OTHERS, DECODE_BOOT_OTHERS);
    for (u8 e = IOL_ENTRY_MMIOL_LOW; e <= IOL_ENTRY_IOAPIC; e++) ClearIolSadEntry(s, e, block.MmcfgBase);
  }
}

// Node mode 3: the CPUs linked to the legacy IOH acknowledge the start
// hand-shake and release the CPUs that have no such link.
void ReleaseNodeMode3Cpus(const HostParm& block, const SocketData& sd) {
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!sd.cpu[s].node.Valid() || !HasLinkToIoh(sd, s, block.LiohSocId)) continue;
    Modify(s, START_HANDSHAKE_REGISTER, HANDSHAKE_REQUEST, HANDSHAKE_REQUEST);
    QpiStallMicroseconds(HANDSHAKE_SETTLE_US);
    while ((Read(s, START_HANDSHAKE_REGISTER) & 0xFF) != HANDSHAKE_ACK) {
    }
    Modify(s, SAD_DECODE_ENABLE_REGISTER, DECODE_BIT4, 0);
    Modify(s, DebugMaskRegister, DEBUG_MASK_SELECTOR1, DEBUG_MASK_SELECTOR1);
    Modify(s, START_RELEASE_REGISTER, 1, 1);
  }
}

// Step e of path 8: the sockets found are recorded in every one of them.
void RecordSockets(HostParm& block, const SocketData& sd) {
  QpiCheckpoint(block, SocketBit(block.SbspId), PROGRESS_TYPE_CPU, PROGRESS_KEEP, CP_SOCKET_INFO, 0);
  const u8 cpus = PresentCpus(sd);
  const u32 info = cpus | (u32(PresentIohs(sd)) << 8) | (u32(block.SbspId) << 16);
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++)
    if (cpus & SocketBit(s)) Write(s, SocketInfoRegister, info);
  if (block.NodeMode == 3) ReleaseNodeMode3Cpus(block, sd);

  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!(cpus & SocketBit(s)) || s == block.SbspId) continue;
    u32 polls = 0;
    while (!(Read(s, DebugMaskRegister) & DEBUG_MASK_READY)) {
      if (++polls > READY_POLLS) {
        QpiCheckpoint(block, SocketBit(s), PROGRESS_TYPE_CPU, PROGRESS_KEEP, CP_STOP_START, 3);
        QPI_FAIL(QPI_SRC_MAIN, 1674);
      }
      QpiStallMicroseconds(READY_POLL_US);
    }
  }

  // Sockets that took the start-up path's election branch carry the flag
  // of their signature; it must be the SBSP's. A socket released above has
  // not run that branch (it started after its information was written) and
  // is compared by its signature in the full pass.
  const u32 sbspFlag = OwnStartFlag();
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!(cpus & SocketBit(s)) || s == block.SbspId) continue;
    if (block.NodeMode == 3 && !HasLinkToIoh(sd, s, block.LiohSocId)) continue;
    const u32 PipeStartFlag = Read(s, PipeStartRegister) & 1;
    QPI_ASSERT(PipeStartFlag == sbspFlag, QPI_SRC_MAIN, 1703);
  }

  const u32 options = (block.DebugMaskOption ? DEBUG_MASK_OPTION6 : 0) |
                      (block.CoherenceOptions[COHERENCE_OPTION_25] ? DEBUG_MASK_OPTION7 : 0);
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!(cpus & SocketBit(s))) continue;
    Modify(s, DebugMaskRegister, DEBUG_MASK_OPTION6 | DEBUG_MASK_OPTION7, options);
    Write(s, PipeStartRegister, 0);
  }
  block.ResetRequest |= QPI_RESET_WARM;
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++)
    if (cpus & SocketBit(s)) Modify(s, DebugMaskRegister, DEBUG_MASK_READY | DEBUG_MASK_SELECTOR1, 0);
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!(cpus & SocketBit(s))) continue;
    for (u8 k = 0; k < QPI_CPU_LINKS; k++)
      if (sd.cpu[s].link[k].Valid())
        Modify(s, u16(RouterPortBlock(LinkIndexToRboxPort(k)) + LINK_CONTROL_OFFSET), LINK_CONTROL_BIT17, 0);
  }
}

// Step f of path 4.
void PrepareSpeedPass(HostParm& block, const SocketData& sd) {
  block.ResetRequest |= QPI_RESET_WARM;
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++)
    if (sd.cpu[s].node.Valid())
      Modify(s, DebugMaskRegister, DEBUG_MASK_LEVEL | DEBUG_MASK_READY,
             u32(block.QpiDebugLevel & 0xF) << DEBUG_MASK_LEVEL_SHIFT);
}

QpiExploreParams ExploreParams(const HostParm& block) {
  QpiExploreParams params{};
  params.sbspId = block.SbspId;
  params.bootPath = block.BootPath;
  params.nodeMode = block.NodeMode;
  params.liohSocId = block.LiohSocId;
  params.cpuModel = block.CpuModel;
  params.stepping = block.Stepping;
  params.checkpoint = StageCheckpoint;
  return params;
}

// Paths 8 and 4.
void FirstPasses(HostParm& block, SocketData& sd) {
  ProgramLocalBootDecoders(block);
  ExploreSystemOnHardware(sd, ExploreParams(block));
  const u32 busList = SplitIohBuses(sd, block);
  ProgramIolSadEntry(QPI_LOCAL_SOCKET, IOL_ENTRY_BUS, busList, IOL_ENTRY_ALL_SLOTS, block.MmcfgBase);
  ProgramOtherBootDecoders(block, sd, busList);
  if (block.BootPath == QPI_PATH_FIRST) RecordSockets(block, sd);
  if (block.BootPath == QPI_PATH_SPEED) PrepareSpeedPass(block, sd);
  ConfigureLinksForReset(block, sd);
}

// Step a of path 2: every present socket runs the same processor (the
// stepping may differ); the signatures are cleared afterwards.
void CheckSignatures(const HostParm& block) {
  const u32 present = LocalCsrRead32(SocketInfoRegister) & 0xF;
  const u32 own = LocalCsrRead32(CPU_SIGNATURE_REGISTER) & ~SIGNATURE_STEPPING;
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!(present & SocketBit(s)) || s == block.SbspId) continue;
    const u32 Signature = Read(s, CPU_SIGNATURE_REGISTER) & ~SIGNATURE_STEPPING;
    QPI_ASSERT(Signature == own, QPI_SRC_MAIN, 346);
  }
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++)
    if (present & SocketBit(s)) Write(s, CPU_SIGNATURE_REGISTER, 0);
}

// Step f of path 2.
void SplitResourcesAndDecoders(HostParm& block, SocketData& sd) {
  QpiCheckpoint(block, SocketBit(block.SbspId), PROGRESS_TYPE_CPU, PROGRESS_KEEP, CP_RESOURCES, 0);
  const u32 SplitIohCount = CountSplitIohs(block, sd);
  const u32 MmiolSlots = 15 - (block.MmcfgBase >> 28);
  if (SplitIohCount > MmiolSlots) {
    QpiCheckpoint(block, PROGRESS_KEEP, PROGRESS_KEEP, PROGRESS_KEEP, CP_STOP_RESOURCES, 1);
    QPI_ASSERT(SplitIohCount <= MmiolSlots, QPI_SRC_MAIN, 2158);
  }
  SplitIohResources(sd, block);
  SadTargetLists lists;
  BuildSadTargetLists(block, sd, lists);
  ProgramSocketDecoders(QPI_LOCAL_SOCKET, lists, block, sd);
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++)
    if (sd.cpu[s].node.Valid() && s != block.SbspId) ProgramSocketDecoders(s, lists, block, sd);
  ProgramIohDecoders(lists, block, sd);
}

// Path 2.
void FullPass(HostParm& block, SocketData& sd) {
  CheckSignatures(block);
  ProgramLocalBootDecoders(block);
  ExploreSystemOnHardware(sd, ExploreParams(block));
  PruneDualLinks(sd, StageCheckpoint);
  VerifyIohLinkPeers(block, sd);
  CheckLinkHealth(block, sd);
  BuildTopologyTrees(sd, StageCheckpoint);
  CheckTopologyComplete(sd);
  CopyTopologyToHostParm(block, sd);
  // Until the split gives each IOH its bus, every IOH answers on its boot bus.
  u8 iohBus[MAX_IOH_SOCKETS];
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) iohBus[i] = IohBootBus(i, block.LiohSocId);
  ProgramRouteTables(sd, block.SbspId, iohBus, StageCheckpoint);
  SplitResourcesAndDecoders(block, sd);
  ProgramCoherenceOptions(block, sd);
  CollectErrorStatus(block, sd);
}

// Step 3: the IOH scratch bits of the legacy IOH (bytes 0x02D, 0x02E, 0x030,
// 0x02F, 0x031 into bits 0-4).
void WriteIohScratchBits(const HostParm& block) {
  const u64 address = PciAddress(0, 20, 1, 0x94);
  const u8* b = block.IohScratchBits;
  const u32 bits = u32(b[0] & 1) | (u32(b[1] & 1) << 1) | (u32(b[3] & 1) << 2) | (u32(b[2] & 1) << 3) |
                   (u32(b[4] & 1) << 4);
  PciCfgModify32(address, FieldMask(4, 0), bits);
}

}  // namespace

void QpiStageMain(HostParm& block) {
  SocketData sd;
  HostParm* Buffer = &block;
  QPI_ASSERT(Buffer != NULL, QPI_SRC_MAIN, __LINE__);
  __builtin_memset(&block, 0, sizeof block);
  __builtin_memset(&sd, 0, sizeof sd);

  SetHostParmDefaults(block);
  ApplyPlatformQpiOverrides(block);
  WriteIohScratchBits(block);
  QpiStageChecks(block);

  if (block.BootPath == QPI_PATH_FULL)
    FullPass(block, sd);
  else
    FirstPasses(block, sd);

  if (block.ResetRequest != 0) RequestQpiReset(block, sd);
}

}  // namespace sillet
