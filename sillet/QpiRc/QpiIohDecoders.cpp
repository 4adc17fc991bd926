// The IOHs' own decoders after the split: own and system ranges, the bus
// and legacy I/O lists, the peer-IOH entries of the IOH SAD and the CPU
// lists. Every IOH is reached on the first bus of its own range.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiSad.h"
#include "QpiRc/QpiStage.h"
#include "frame/Progress.h"
#include "frame/Registers.h"

namespace sillet {

namespace {

// Device 20 function 0: own ranges, then the system ranges.
constexpr u16 kLegacyIoBase = 0x108, kLegacyIoLimit = 0x109;   // bits 15-12 in 7-4
// WriteRanges writes this register as the IOH's own bus with kOwnBusAssigned (bit 8) set; for
// example, bus 0x40 is written as 0x140.
constexpr u16 kOwnBus = 0x10A;                                 // 16-bit: bus | 0x100
constexpr u16 kMmioLowBase = 0x10C, kMmioLowLimit = 0x10E;     // 16-bit: bits 31-24 in 15-8
constexpr u16 kMmioHighBase = 0x110, kMmioHighLimit = 0x112;   // 16-bit: bits 31-26 in 15-10
constexpr u16 kMmioHighBaseUpper = 0x114, kMmioHighLimitUpper = 0x118;
constexpr u16 kBusBase = 0x11C, kBusLimit = 0x11D;
constexpr u16 kSysLegacyIoBase = 0x120, kSysLegacyIoLimit = 0x121;
constexpr u16 kSysMmioLowBase = 0x124, kSysMmioLowLimit = 0x126;
constexpr u16 kSysMmioHighBase = 0x128, kSysMmioHighLimit = 0x12A;
constexpr u16 kSysMmioHighBaseUpper = 0x12C, kSysMmioHighLimitUpper = 0x130;
constexpr u16 kSysBusBase = 0x134, kSysBusLimit = 0x135;
constexpr u32 kOwnBusAssigned = 0x100;

// Device 16 function 1.
constexpr u16 kOptions = 0x50;
constexpr u32 kOptionPeerCpuList = 1u << 12;
constexpr u16 kIohSadIndex = 0x6C, kIohSadTargets = 0x70, kIohSadTargetsHigh = 0x74;
constexpr u16 kIohSadBase = 0x78, kIohSadLimit = 0x7C;
constexpr u32 kIohSadValid = 1;
constexpr u16 kCpuNodeList = 0x80, kCpuNodeListHigh = 0x84, kCpuNodeListMore = 0x88, kCpuNodeCount = 0x8C;
constexpr u16 kLegacyNode = 0x94, kLegacyNodeRemote = 0xAC;
constexpr u16 kLegacyIoList = 0x9C, kLegacyIoListHigh = 0xA0, kBusList = 0xA4, kBusListHigh = 0xA8;
constexpr u16 kCpuBits = 0xC4, kCpuBitsHigh = 0xC8;
constexpr u16 kLegacyCpuBits = 0xD0, kLegacyCpuBitsHigh = 0xD4, kPeerIohBits = 0xD8, kPeerIohBitsHigh = 0xDC;

// There are 16 IOH SAD entries in all. AddPeerEntry hands out only the top MAX_IOH_SOCKETS * 2 of
// them, from the highest down.
constexpr u8 IOH_SAD_MAX = 16;
// This bounds the base and limit after the shift by kPeerSadShift. 0x40000 units of 2^26 bytes
// means a peer range must lie below 2^44 bytes, or an assert fires.
constexpr u32 MaxCpuAddr = 0x40000;   // 64 MB units
constexpr u32 kPeerSadShift = 26;

// Keeps I/O address bits 15-12 in bits 7-4 and drops the rest, so the granularity is 4 KB. For
// example, 0xA000 becomes (0xA000 >> 8) & 0xF0 = 0xA0.
u8 LegacyIoByte(u16 address) { return u8((address >> 8) & 0xF0); }
// 0xD0000000 >> 16 gives 0xD000; the mask keeps bits 31-24, so the range is set in 16 MB steps.
// MmioHighWord keeps bits 31-26 in the same way, and the upper 32 bits of a high address go to
// their own register.
u16 MmioLowWord(u32 address) { return u16((address >> 16) & 0xFF00); }
u16 MmioHighWord(u64 address) { return u16((address >> 16) & 0xFC00); }

// Writes the IOH's own bus, I/O and MMIO windows from its resource record, then the system-wide
// windows from the host block, all in device 20 function 0 on the IOH's own bus.
void WriteRanges(u8 bus, const IohResourceRecord& r, const HostParm& block) {
  PciCfgWrite16(PciAddress(bus, 20, 0, kOwnBus), u16(bus | kOwnBusAssigned));
  PciCfgWrite8(PciAddress(bus, 20, 0, kBusBase), r.BusBase);
  PciCfgWrite8(PciAddress(bus, 20, 0, kBusLimit), r.BusLimit);
  PciCfgWrite8(PciAddress(bus, 20, 0, kLegacyIoBase), LegacyIoByte(r.LegacyIoBase));
  PciCfgWrite8(PciAddress(bus, 20, 0, kLegacyIoLimit), LegacyIoByte(r.LegacyIoLimit));
  PciCfgWrite16(PciAddress(bus, 20, 0, kMmioLowBase), MmioLowWord(r.MmioLowBase));
  PciCfgWrite16(PciAddress(bus, 20, 0, kMmioLowLimit), MmioLowWord(r.MmioLowLimit));
  PciCfgWrite16(PciAddress(bus, 20, 0, kMmioHighBase), MmioHighWord(r.MmioHighBase));
  PciCfgWrite16(PciAddress(bus, 20, 0, kMmioHighLimit), MmioHighWord(r.MmioHighLimit));
  PciCfgWrite32(PciAddress(bus, 20, 0, kMmioHighBaseUpper), u32(r.MmioHighBase >> 32));
  PciCfgWrite32(PciAddress(bus, 20, 0, kMmioHighLimitUpper), u32(r.MmioHighLimit >> 32));
  PciCfgWrite8(PciAddress(bus, 20, 0, kSysBusBase), block.BusFirst);
  PciCfgWrite8(PciAddress(bus, 20, 0, kSysBusLimit), block.BusLast);
  PciCfgWrite8(PciAddress(bus, 20, 0, kSysLegacyIoBase), LegacyIoByte(block.LegacyIoBase));
  PciCfgWrite8(PciAddress(bus, 20, 0, kSysLegacyIoLimit), LegacyIoByte(block.LegacyIoLimit));
  PciCfgWrite16(PciAddress(bus, 20, 0, kSysMmioLowBase), MmioLowWord(block.MmioLowBase));
  PciCfgWrite16(PciAddress(bus, 20, 0, kSysMmioLowLimit), MmioLowWord(block.MmioLowLimit));
  PciCfgWrite16(PciAddress(bus, 20, 0, kSysMmioHighBase), MmioHighWord(block.MmioHighBase));
  PciCfgWrite16(PciAddress(bus, 20, 0, kSysMmioHighLimit), MmioHighWord(block.MmioHighLimit));
  PciCfgWrite32(PciAddress(bus, 20, 0, kSysMmioHighBaseUpper), u32(block.MmioHighBase >> 32));
  PciCfgWrite32(PciAddress(bus, 20, 0, kSysMmioHighLimitUpper), u32(block.MmioHighLimit >> 32));
}

// Splits a 64-bit packed list into two 32-bit writes: the low half to `first`, the high half to
// `second`.
void WriteList(u8 bus, u16 first, u16 second, u64 packed) {
  PciCfgWrite32(PciAddress(bus, 16, 1, first), u32(packed));
  PciCfgWrite32(PciAddress(bus, 16, 1, second), u32(packed >> 32));
}

// One peer entry: the highest free entry from 15 down to 8.
void AddPeerEntry(u8 bus, u16& used, u64 start, u64 end, u8 TgtNid) {
  // Base and limit are counted in 64 MB units. For example, a start of 0x100000000 (4 GB) shifts
  // to 0x40.
  const u32 Base = u32(start >> kPeerSadShift), Limit = u32(end >> kPeerSadShift);
  QPI_ASSERT(Base < MaxCpuAddr, QPI_SRC_MAIN, __LINE__);
  QPI_ASSERT(Limit < MaxCpuAddr, QPI_SRC_MAIN, __LINE__);
  // The target must be an IOH agent, and its socket (the wire node id >> 2) must be a valid IOH
  // socket.
  QPI_ASSERT((TgtNid & AID_MASK) == IOH_AID, QPI_SRC_MAIN, __LINE__);
  QPI_ASSERT(NID_TO_SOCID(TgtNid) < MAX_IOH_SOCKETS, QPI_SRC_MAIN, __LINE__);
  // Walks down from entry 15, skipping entries already marked in `used`. If every peer entry is
  // taken, the loop ends below the range and the next assert fails.
  u8 IohSadEntry = IOH_SAD_MAX - 1;
  while (IohSadEntry >= (IOH_SAD_MAX - MAX_IOH_SOCKETS * 2) && (used & (1u << IohSadEntry))) IohSadEntry--;
  QPI_ASSERT(IohSadEntry >= (IOH_SAD_MAX - MAX_IOH_SOCKETS * 2), QPI_SRC_MAIN, __LINE__);
  // Marks the entry in `used`, so the next range or peer takes the next lower entry.
  used = u16(used | (1u << IohSadEntry));
  // The index selects which entry the following base, limit and target writes reach, so it must be
  // written first.
  PciCfgWrite32(PciAddress(bus, 16, 1, kIohSadIndex), IohSadEntry);
  PciCfgWrite32(PciAddress(bus, 16, 1, kIohSadLimit), Limit);
  PciCfgWrite32(PciAddress(bus, 16, 1, kIohSadBase), Base);
  // The first target word is written without the valid bit and rewritten with it only after base,
  // limit and the high word are in place. This way the entry never decodes while it is half
  // programmed.
  PciCfgWrite32(PciAddress(bus, 16, 1, kIohSadTargets), PeerSadFirstWord(TgtNid));
  PciCfgWrite32(PciAddress(bus, 16, 1, kIohSadTargetsHigh), PeerSadSecondWord(TgtNid));
  PciCfgWrite32(PciAddress(bus, 16, 1, kIohSadTargets), PeerSadFirstWord(TgtNid) | kIohSadValid);
}

// Clears the valid bit of all 16 entries with a read-modify-write through the index, then adds the
// low and high MMIO ranges of every other present IOH unless the options skip them. For example,
// two peers with both ranges fill entries 15, 14, 13 and 12.
void WritePeerDecoders(u8 bus, u8 i, const HostParm& block, const SocketData& sd) {
  for (u8 e = 0; e < IOH_SAD_MAX; e++) {
    PciCfgWrite32(PciAddress(bus, 16, 1, kIohSadIndex), e);
    PciCfgWrite32(PciAddress(bus, 16, 1, kIohSadTargets),
                  PciCfgRead32(PciAddress(bus, 16, 1, kIohSadTargets)) & ~kIohSadValid);
  }
  u16 used = 0;
  for (u8 k = 0; k < MAX_IOH_SOCKETS; k++) {
    if (k == i || !sd.ioh[k].node.Valid()) continue;
    const IohResourceRecord& peer = block.IohResource[k];
    const u8 target = WireNodeId(k, IOH_AID);
    if (!block.SkipIohRange1) AddPeerEntry(bus, used, peer.MmioLowBase, peer.MmioLowLimit, target);
    if (!block.SkipIohRange2) AddPeerEntry(bus, used, peer.MmioHighBase, peer.MmioHighLimit, target);
  }
}

// Builds three sets: cpuBits holds one bit per present CPU at its utility-box wire node id;
// cpuMask holds one bit per present CPU socket; iohBits holds one bit per other present IOH at its
// wire node id.
void WriteCpuLists(u8 bus, u8 i, const HostParm& block, const SocketData& sd) {
  u32 cpuBits = 0, iohBits = 0;
  u8 cpuMask = 0;
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!sd.cpu[s].node.Valid()) continue;
    cpuBits |= 1u << WireNodeId(s, CPU_AID_UBOX);
    cpuMask = u8(cpuMask | (1u << s));
  }
  for (u8 k = 0; k < MAX_IOH_SOCKETS; k++)
    if (k != i && sd.ioh[k].node.Valid()) iohBits |= 1u << WireNodeId(k, IOH_AID);
  // Wire node ids are 5 bits, so every bit fits in the low word and each high register is zeroed.
  PciCfgWrite32(PciAddress(bus, 16, 1, kCpuBitsHigh), 0);
  PciCfgWrite32(PciAddress(bus, 16, 1, kCpuBits), cpuBits);
  // Only the legacy IOH gets the legacy CPU list and the peer IOH list, unless IohDecoderOption is
  // set; with that option every IOH gets them and also gets option bit 12 set.
  if (i == block.LiohSocId || block.IohDecoderOption) {
    PciCfgWrite32(PciAddress(bus, 16, 1, kLegacyCpuBitsHigh), 0);
    PciCfgWrite32(PciAddress(bus, 16, 1, kLegacyCpuBits), cpuBits);
    PciCfgWrite32(PciAddress(bus, 16, 1, kPeerIohBitsHigh), 0);
    PciCfgWrite32(PciAddress(bus, 16, 1, kPeerIohBits), iohBits);
    if (block.IohDecoderOption)
      PciCfgWrite32(PciAddress(bus, 16, 1, kOptions), PciCfgRead32(PciAddress(bus, 16, 1, kOptions)) | kOptionPeerCpuList);
  }
  // The packed CPU mask is ORed with a model-dependent value in its low bits: 19 for BMP_MODEL, 37
  // for any other model.
  const u64 nodes = PackCpuNodeList(cpuMask) | (block.CpuModel == BMP_MODEL ? 19u : 37u);
  // The extra word and the high word are written before the low word, so the low word is always
  // the last write of the list.
  PciCfgWrite32(PciAddress(bus, 16, 1, kCpuNodeListMore), 0);
  PciCfgWrite32(PciAddress(bus, 16, 1, kCpuNodeListHigh), u32(nodes >> 32));
  PciCfgWrite32(PciAddress(bus, 16, 1, kCpuNodeList), u32(nodes));
  // Index 0x01D - 0x01B = 2 of CoherenceOptions chooses the count: 35 when it is set, 34
  // otherwise.
  PciCfgWrite32(PciAddress(bus, 16, 1, kCpuNodeCount), block.CoherenceOptions[0x01D - 0x01B] ? 35u : 34u);
}

}  // namespace

// Each present IOH is addressed on BusBase of its own record, so its bus range must already decode
// when this runs. Per IOH, the order is ranges, legacy node, I/O and bus lists, remote legacy
// node, peer decoders, then CPU lists, with checkpoints 5 and 4 around the first part.
void ProgramIohDecoders(const SadTargetLists& lists, const HostParm& block, const SocketData& sd) {
  // The legacy IOH's wire node id goes in bits 15-8 and bit 0 is set. Every IOH gets this value,
  // and the IOHs other than the legacy one also get it in the remote register.
  const u32 legacyNode = (u32(WireNodeId(block.LiohSocId, IOH_AID)) << 8) | 1;
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!sd.ioh[i].node.Valid()) continue;
    const IohResourceRecord& r = block.IohResource[i];
    const u8 bus = r.BusBase;
    // The checkpoint mask has one bit for this IOH, for example 0x04 for IOH 2.
    QpiCheckpoint(block, u8(1u << i), PROGRESS_TYPE_IOH, PROGRESS_KEEP, CP_RESOURCES, 5);
    WriteRanges(bus, r, block);
    PciCfgWrite32(PciAddress(bus, 16, 1, kLegacyNode), legacyNode);
    WriteList(bus, kLegacyIoList, kLegacyIoListHigh, PackIohListSlots(lists.list[IOL_ENTRY_LEGACY_IO]));
    WriteList(bus, kBusList, kBusListHigh, PackIohListSlots(lists.list[IOL_ENTRY_BUS]));
    if (i != block.LiohSocId) PciCfgWrite32(PciAddress(bus, 16, 1, kLegacyNodeRemote), legacyNode);
    QpiCheckpoint(block, u8(1u << i), PROGRESS_TYPE_IOH, PROGRESS_KEEP, CP_RESOURCES, 4);
    WritePeerDecoders(bus, i, block, sd);
    WriteCpuLists(bus, i, block, sd);
  }
}

}  // namespace sillet
