// The steps of the QuickPath stage (mode 0) and what they share: the warning
// log, the reset request bits and the boot paths. QpiStageMain (QpiMain.cpp)
// runs them in order; each step lives in a file of its own.
#pragma once

#include "QpiRc/QpiTopology.h"
#include "QpiRc/QpiTypes.h"
#include "frame/HostParm.h"

namespace sillet {

// ---------------------------------------------------------- boot paths
// HostParm byte 0x03E, from the SBSP's SocketInfoRegister.
constexpr u8 QPI_PATH_FIRST = 8;   // register 0: first pass after power-on
constexpr u8 QPI_PATH_SPEED = 4;   // bit 31 set: pass after a speed reset
constexpr u8 QPI_PATH_FULL = 2;    // otherwise: full initialisation

// ------------------------------------------------------- reset request
// HostParm byte 0x03F. Bit 3 wins over bit 2, bit 2 over bit 1.
constexpr u8 QPI_RESET_WARM = 1u << 1;    // type 2, SocketInfoRegister bit 31 clear
constexpr u8 QPI_RESET_SPEED = 1u << 2;   // type 4, bit 31 set
constexpr u8 QPI_RESET_FULL = 1u << 3;    // type 8

// ------------------------------------------------------------ warnings
enum : u8 {
  QPI_WARN_NO_LINK_CHECK = 1,     // no P-box ready, or bit 26 clear (path 2)
  QPI_WARN_SPEED_LOWERED = 2,
  QPI_WARN_LINK_ABSENT = 3,
  QPI_WARN_LINK_DEGRADED = 4,
  QPI_WARN_BUS_OPTION = 8,        // byte 0x01A replaced by 31
  QPI_WARN_MMIOH_BASE = 9,
  QPI_WARN_MMIOH_SIZE = 10,
  QPI_WARN_LIOH_RESERVED = 11,
  QPI_WARN_WEIGHTS_RAISED = 12,
  QPI_WARN_WEIGHTS_EXCEED = 13,
};
constexpr u8 QPI_WARN_TYPE_CPU = 0;
constexpr u8 QPI_WARN_TYPE_IOH = 1;
constexpr u8 QPI_WARN_NONE = 0;   // no socket mask / type / port

// Word: bits 31-24 socket mask, 20 type, 19-16 port nibble, 15-8 code.
constexpr u32 QpiWarningWord(u8 socketMask, u8 type, u8 portNibble, u8 code) {
  return (u32(socketMask) << 24) | (u32(type & 1) << 20) | (u32(portNibble & 0xF) << 16) | (u32(code) << 8);
}
// Stores the warning in the first free word of the log; with all fifteen in
// use, sets the overflow byte (0xB86) to 0xFF and drops it.
void QpiLogWarning(HostParm& block, u8 socketMask, u8 type, u8 portNibble, u8 code);

// Checkpoint majors of the stage's steps; the minor tells the point within
// the step (for the stops, which check failed).
inline constexpr u8 CP_CHECKS = 0xA1;
inline constexpr u8 CP_BOOT_DECODERS = 0xA2;
inline constexpr u8 CP_OTHER_DECODERS = 0xA4;
inline constexpr u8 CP_SOCKET_INFO = 0xA6;
inline constexpr u8 CP_RESOURCES = 0xA9;
inline constexpr u8 CP_COHERENCE = 0xAA;
inline constexpr u8 CP_LINK_SPEED = 0xAB;
inline constexpr u8 CP_LINK_ELECTRICAL = 0xAC;
inline constexpr u8 CP_LINK_OPTIONS = 0xAD;
inline constexpr u8 CP_STOP_START = 0xD8;
inline constexpr u8 CP_STOP_RESOURCES = 0xDB;
inline constexpr u8 CP_STOP_LINKS = 0xDD;

// Checkpoint through the block's MMCFG base (byte 0xB89).
void QpiCheckpoint(const HostParm& block, u8 socketMask, u8 type, u8 portNibble, u8 major, u8 minor);

// --------------------------------------------------- link steps (links)
// Paths 8 and 4, after the socket information step: speed choice, straps,
// electrical parameters of every valid link; sets reset request bit 1 (and
// bit 2 when the straps change).
void ConfigureLinksForReset(HostParm& block, SocketData& sd);
// Path 2, after PruneDualLinks: IOH links against their processor peers,
// then missing and degraded links and the speed in effect.
void VerifyIohLinkPeers(HostParm& block, SocketData& sd);
void CheckLinkHealth(HostParm& block, SocketData& sd);

// ------------------------------------------- resources and decoders
constexpr u8 IOL_SAD_MAX = 8;
enum : u8 {
  IOL_ENTRY_BUS = 0,
  IOL_ENTRY_MMIOL_LOW = 1,    // below 2 GB
  IOL_ENTRY_MMIOL_HIGH = 2,   // from 2 GB
  IOL_ENTRY_CPU = 3,
  IOL_ENTRY_IOH_CFG = 4,
  IOL_ENTRY_IOAPIC = 5,
  IOL_ENTRY_FIRST_PASS = 6,
  IOL_ENTRY_LEGACY_IO = 7,
};
// The eight target lists the CPUs' IOL entries receive.
struct SadTargetLists {
  u32 list[IOL_SAD_MAX];
};
// Socket 4 means the executing socket through the local window.
constexpr u8 QPI_LOCAL_SOCKET = 4;

void SplitIohResources(SocketData& sd, HostParm& block);
void BuildSadTargetLists(const HostParm& block, const SocketData& sd, SadTargetLists& lists);
void ProgramIolSadEntry(u8 socket, u8 entry, u32 targetList, u8 slotMask, u32 mmcfgBase);
// The full pass's decoders of one CPU (QPI_LOCAL_SOCKET for the SBSP).
void ProgramSocketDecoders(u8 socket, const SadTargetLists& lists, const HostParm& block, const SocketData& sd);
void ProgramIohDecoders(const SadTargetLists& lists, const HostParm& block, const SocketData& sd);
// Paths 8 and 4 (and 5a of path 2): a cleared IOL entry, and the boot bus
// list (64 buses per IOH position, the legacy IOH owning buses 0-63).
void ClearIolSadEntry(u8 socket, u8 IolEntry, u32 mmcfgBase);
u32 BootBusTargetList(u8 liohSocId);
// The bus-only split of paths 8 and 4: SplitIohResources's weights and bus
// ranges (IohResource bus base/limit, bytes 0x043/0x044) and nothing else;
// returns the bus target list for IOL entry 0.
u32 SplitIohBuses(SocketData& sd, HostParm& block);
// Present IOHs plus the reserved ones of byte 0x018 (the full pass stops
// when this exceeds 15 - (MmcfgBase >> 28)).
u8 CountSplitIohs(const HostParm& block, const SocketData& sd);
// The bus target list of the present IOHs' bus ranges.
u32 BusTargetList(const HostParm& block, const SocketData& sd);
// Per-socket decoder fields. 0x40E0: MMCFG base bits 31-28, CPU presence
// (bit 7 - s; 0xF0 before the topology is known), byte 0x01A, and 4.
// 0x40D4: node id (2 x IOH id) of the VGA, BIOS, legacy and LT IOH.
constexpr u16 SAD_IOH_NODE_REGISTER = 0x40D4;
constexpr u16 SAD_DECODE_ENABLE_REGISTER = 0x40E4;
constexpr u32 DECODE_LEGACY_IOH_FOUND = 1u << 3;
constexpr u32 SAD_DECODE_ENABLE_FULL_PASS = 0x02FF0007;   // OR-ed in the full pass
enum : u8 { IOH_FIELD_VGA, IOH_FIELD_BIOS, IOH_FIELD_LEGACY, IOH_FIELD_LT };
void WriteMmcfgDecoder(u8 socket, u32 mmcfgBase, u8 presence, u8 busOption);
void WriteIohNodeField(u8 socket, u8 field, u8 iohSocId, u32 mmcfgBase);
// A decoder register of `socket` (QPI_LOCAL_SOCKET: the local window).
u32 DecoderCsrRead(u8 socket, u16 offset, u32 mmcfgBase);
void DecoderCsrWrite(u8 socket, u16 offset, u32 value, u32 mmcfgBase);

// ---------------------------------------------- the rest of the full pass
// Path 2, after the trees: node words, link words and the first tree
// entries of every present CPU and IOH into CpuTopology / IohResource.
void CopyTopologyToHostParm(HostParm& block, const SocketData& sd);
void ProgramCoherenceOptions(HostParm& block, const SocketData& sd);
void CollectErrorStatus(HostParm& block, const SocketData& sd);

// ---------------------------------------------------------- the stage
// Bit 0 of PipeStartRegister that the start-up path's election branch
// leaves on a losing processor: set unless its signature is 0x206F0. The
// first pass compares it with the SBSP's own value.
constexpr u32 STARTUP_FLAG_FREE_SIGNATURE = 0x206F0;
constexpr u32 StartupPipeStartFlag(u32 signature) { return signature != STARTUP_FLAG_FREE_SIGNATURE ? 1u : 0u; }

void QpiStageChecks(HostParm& block);
// Performs the requested reset; never returns.
[[noreturn]] void RequestQpiReset(HostParm& block, const SocketData& sd);

}  // namespace sillet
