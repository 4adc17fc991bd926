// The I/O-low decoder (IOL SAD) entries of a CPU: select, target list and
// attributes, through the local window for the executing socket or MMCFG
// for the others.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiSad.h"
#include "QpiRc/QpiStage.h"
#include "frame/Progress.h"
#include "frame/Registers.h"

namespace sillet {

// The executing socket is reached through its local CSR window. Any other socket is reached by a
// memory read at mmcfgBase ORed with that socket's CSR config address; DecoderCsrWrite does the
// same.
u32 DecoderCsrRead(u8 socket, u16 offset, u32 mmcfgBase) {
  if (socket == QPI_LOCAL_SOCKET) return LocalCsrRead32(offset);
  return MemRead32(PhysAddr(mmcfgBase | CsrPciAddress(socket, offset)));
}

void DecoderCsrWrite(u8 socket, u16 offset, u32 value, u32 mmcfgBase) {
  if (socket == QPI_LOCAL_SOCKET) {
    LocalCsrWrite32(offset, value);
    return;
  }
  MemWrite32(PhysAddr(mmcfgBase | CsrPciAddress(socket, offset)), value);
}

// slotMask picks which slots take their value from targetList. A mask of 0 writes nothing. A mask
// of 0xFF builds the payload from zero without reading it. Any other mask reads the current
// payload first, so unselected slots keep their targets; for example, 0x03 updates slots 0 and 1
// only.
void ProgramIolSadEntry(u8 socket, u8 IolEntry, u32 targetList, u8 slotMask, u32 mmcfgBase) {
  QPI_ASSERT(IolEntry < IOL_SAD_MAX, QPI_SRC_LIB, 390);
  if (slotMask == 0) return;
  u32 pld = 0;
  if (slotMask != 0xFF) {
    DecoderCsrWrite(socket, IOL_SAD_SELECT, IolEntry | IOL_SAD_SELECT_BIT, mmcfgBase);
    pld = DecoderCsrRead(socket, IOL_SAD_PLD, mmcfgBase);
  }
  for (u8 k = 0; k < SAD_SLOTS; k++)
    if (slotMask & (1u << k)) pld = SetSadSlot(pld, k, SadSlot(targetList, k));
  // The entry is selected again before the payload write. The attributes are derived from the
  // final payload and written last.
  DecoderCsrWrite(socket, IOL_SAD_SELECT, IolEntry | IOL_SAD_SELECT_BIT, mmcfgBase);
  DecoderCsrWrite(socket, IOL_SAD_PLD, pld, mmcfgBase);
  DecoderCsrWrite(socket, IOL_SAD_PRM, IolSadPrm(IolEntry, pld), mmcfgBase);
}

// Leaves the entry with an empty payload and the cleared attributes for its index.
void ClearIolSadEntry(u8 socket, u8 IolEntry, u32 mmcfgBase) {
  QPI_ASSERT(IolEntry < IOL_SAD_MAX, QPI_SRC_LIB, 390);
  DecoderCsrWrite(socket, IOL_SAD_SELECT, IolEntry | IOL_SAD_SELECT_BIT, mmcfgBase);
  DecoderCsrWrite(socket, IOL_SAD_PLD, 0, mmcfgBase);
  DecoderCsrWrite(socket, IOL_SAD_PRM, IolSadClearedPrm(IolEntry), mmcfgBase);
}

// Replaces only bits 19-0 of the register: bits 3-0 take MMCFG base bits 31-28, bits 11-4 take the
// presence mask, bits 16-12 take the bus option, and bit 19 is set. For example, base 0xE0000000
// puts 0xE in bits 3-0.
void WriteMmcfgDecoder(u8 socket, u32 mmcfgBase, u8 presence, u8 busOption) {
  const u32 BaseAddr = mmcfgBase >> 28;
  QPI_ASSERT((BaseAddr != 0x0) && (BaseAddr != 0xF), QPI_SRC_LIB, __LINE__);
  u32 value = DecoderCsrRead(socket, MMCFG_BASE_REGISTER, mmcfgBase) & ~0xFFFFFu;
  value |= BaseAddr | (u32(presence) << 4) | (u32(busOption & 0x1F) << 12) | (4u << 17);
  DecoderCsrWrite(socket, MMCFG_BASE_REGISTER, value, mmcfgBase);
}

// Places IohNodeId (2 * socket id) in a 4-bit field at shift 1 (VGA), 9 (BIOS), 17 (legacy) or 25
// (any other field). For example, IOH 1 for VGA puts 2 into bits 4-1 and leaves the other bits as
// they were.
void WriteIohNodeField(u8 socket, u8 field, u8 iohSocId, u32 mmcfgBase) {
  const u8 VgaIohSocId = iohSocId, BiosIohSocId = iohSocId, LegacyIohSocId = iohSocId, LtHNidSocId = iohSocId;
  u32 shift = 0;
  switch (field) {
    case IOH_FIELD_VGA:
      QPI_ASSERT(VgaIohSocId < MAX_IOH_SOCKETS, QPI_SRC_LIB, __LINE__);
      shift = 1;
      break;
    case IOH_FIELD_BIOS:
      QPI_ASSERT(BiosIohSocId < MAX_IOH_SOCKETS, QPI_SRC_LIB, __LINE__);
      shift = 9;
      break;
    case IOH_FIELD_LEGACY:
      QPI_ASSERT(LegacyIohSocId < MAX_IOH_SOCKETS, QPI_SRC_LIB, __LINE__);
      shift = 17;
      break;
    default:
      QPI_ASSERT(LtHNidSocId < MAX_IOH_SOCKETS, QPI_SRC_LIB, __LINE__);
      shift = 25;
      break;
  }
  const u32 value = DecoderCsrRead(socket, SAD_IOH_NODE_REGISTER, mmcfgBase) & ~(0xFu << shift);
  DecoderCsrWrite(socket, SAD_IOH_NODE_REGISTER, value | (u32(IohNodeId(iohSocId)) << shift), mmcfgBase);
}

// The checkpoint uses the SBSP id when the local socket is the target. Entries are rewritten in
// full with mask 0xFF, except the first-pass entry and, when MmioLowBase is at or above 2 GB, the
// low MMIO entry. Decoding is enabled only after all entries are written.
void ProgramSocketDecoders(u8 socket, const SadTargetLists& lists, const HostParm& block, const SocketData& sd) {
  const u32 mmcfg = block.MmcfgBase;
  const u8 id = socket == QPI_LOCAL_SOCKET ? block.SbspId : socket;
  QpiCheckpoint(block, u8(1u << (id & 7)), PROGRESS_TYPE_CPU, PROGRESS_KEEP, CP_RESOURCES, 3);
  u8 presence = 0;
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++)
    if (sd.cpu[s].node.Valid()) presence |= u8(1u << (7 - s));
  WriteMmcfgDecoder(socket, mmcfg, presence, block.BusLimitOption);
  WriteIohNodeField(socket, IOH_FIELD_VGA, block.LiohSocId, mmcfg);
  if (block.CpuModel == WSM_EX_MODEL) WriteIohNodeField(socket, IOH_FIELD_LT, block.LiohSocId, mmcfg);
  for (u8 e = 0; e < IOL_SAD_MAX; e++) {
    if (e == IOL_ENTRY_FIRST_PASS) continue;
    if (e == IOL_ENTRY_MMIOL_LOW && block.MmioLowBase >= SAD_2GB) continue;
    ProgramIolSadEntry(socket, e, lists.list[e], 0xFF, mmcfg);
  }
  DecoderCsrWrite(socket, SAD_DECODE_ENABLE_REGISTER,
                  DecoderCsrRead(socket, SAD_DECODE_ENABLE_REGISTER, mmcfg) | SAD_DECODE_ENABLE_FULL_PASS, mmcfg);
}

// For every IOH position, present or not, it sets the slot of its boot bus (divided by
// SAD_BUS_GRANTY) and the slot after it to that IOH's node id. For example, with legacy IOH 2, IOH
// 2 gets bus 0, IOH 1 bus 64, IOH 0 bus 128 and IOH 3 bus 192.
u32 BootBusTargetList(u8 liohSocId) {
  u32 list = 0;
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    const u8 first = u8(IohBootBus(i, liohSocId) / SAD_BUS_GRANTY);
    list = SetSadSlot(SetSadSlot(list, first, IohNodeId(i)), u8(first + 1), IohNodeId(i));
  }
  return list;
}

}  // namespace sillet
