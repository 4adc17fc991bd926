// The I/O-low decoder (IOL SAD) entries of a CPU: select, target list and
// attributes, through the local window for the executing socket or MMCFG
// for the others.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiSad.h"
#include "QpiRc/QpiStage.h"
#include "frame/Registers.h"

namespace sillet {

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
  DecoderCsrWrite(socket, IOL_SAD_SELECT, IolEntry | IOL_SAD_SELECT_BIT, mmcfgBase);
  DecoderCsrWrite(socket, IOL_SAD_PLD, pld, mmcfgBase);
  DecoderCsrWrite(socket, IOL_SAD_PRM, IolSadPrm(IolEntry, pld), mmcfgBase);
}

void ClearIolSadEntry(u8 socket, u8 IolEntry, u32 mmcfgBase) {
  QPI_ASSERT(IolEntry < IOL_SAD_MAX, QPI_SRC_LIB, 390);
  DecoderCsrWrite(socket, IOL_SAD_SELECT, IolEntry | IOL_SAD_SELECT_BIT, mmcfgBase);
  DecoderCsrWrite(socket, IOL_SAD_PLD, 0, mmcfgBase);
  DecoderCsrWrite(socket, IOL_SAD_PRM, IolSadClearedPrm(IolEntry), mmcfgBase);
}

u32 BootBusTargetList(u8 liohSocId) {
  u32 list = 0;
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    const u8 first = u8(IohBootBus(i, liohSocId) / SAD_BUS_GRANTY);
    list = SetSadSlot(SetSadSlot(list, first, IohNodeId(i)), u8(first + 1), IohNodeId(i));
  }
  return list;
}

}  // namespace sillet
