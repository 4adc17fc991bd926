// QpiStageChecks: what the stage learns of the executing socket and the
// platform before any path runs, and the checks that stop it early.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiStage.h"
#include "frame/ModuleEntry.h"
#include "frame/Progress.h"
#include "frame/Registers.h"

namespace sillet {

namespace {

// P-box status registers (function 0 register 0x80 of P-boxes 0-3): bit 0
// link ready, bit 26 link operational.
constexpr u16 PBOX_STATUS[] = {0xA080, 0xA880, 0xB080, 0xB880};
constexpr u32 PBOX_READY = 1u << 0;
constexpr u32 PBOX_OPERATIONAL = 1u << 26;
constexpr u8 BXB_B0_STEPPING = 0x20;

u8 BootPathOf(u32 socketInfo) {
  if (socketInfo == 0) return QPI_PATH_FIRST;
  return (socketInfo & SOCKET_INFO_WARM_PATH) ? QPI_PATH_SPEED : QPI_PATH_FULL;
}

}  // namespace

void QpiStageChecks(HostParm& block) {
  block.EntryMmcfgBase = (LocalCsrRead32(MMCFG_BASE_REGISTER) & 0xF) << 28;
  QpiCheckpoint(block, PROGRESS_KEEP, PROGRESS_KEEP, PROGRESS_KEEP, CP_CHECKS, 0);

  const u32 mask = LocalCsrRead32(DebugMaskRegister) & ~(0xFu << 24);
  LocalCsrWrite32(DebugMaskRegister, mask | (u32(block.QpiDebugLevel & 0xF) << 24));

  block.StageField3A = 2;
  block.StageFields3B[0] = 0;
  block.StageFields3B[1] = 0;

  const u32 node = LocalCsrRead32(NODE_ID_REGISTER);
  block.SbspId = u8(node & 7);
  HostParm* HostParm = &block;
  QPI_ASSERT(HostParm->SbspId < MAX_CPU_SOCKETS, QPI_SRC_MAIN, 500);

  block.NodeMode = u8((node >> 8) & 3);
  if (block.NodeMode != 0 && block.NodeMode != 3) {
    QpiCheckpoint(block, PROGRESS_KEEP, PROGRESS_KEEP, PROGRESS_KEEP, CP_STOP_START, 1);
    QPI_FAIL(QPI_SRC_MAIN, 506);
  }

  block.BootPath = BootPathOf(LocalCsrRead32(SocketInfoRegister));

  if (!(LocalCsrRead32(SAD_DECODE_ENABLE_REGISTER) & DECODE_LEGACY_IOH_FOUND)) {
    QpiCheckpoint(block, PROGRESS_KEEP, PROGRESS_KEEP, PROGRESS_KEEP, CP_STOP_START, 1);
    QPI_FAIL(QPI_SRC_MAIN, 528);
  }
  block.LiohSocId = u8((LocalCsrRead32(SAD_IOH_NODE_REGISTER) >> 18) & 7);
  QPI_ASSERT(HostParm->LiohSocId < MAX_IOH_SOCKETS, QPI_SRC_MAIN, 532);

  if (block.BusLimitOption < 1 || block.BusLimitOption > 31) {
    QpiLogWarning(block, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_BUS_OPTION);
    block.BusLimitOption = 31;
  }

  if (block.BootPath == QPI_PATH_FULL) {
    u32 status = 0;
    for (u16 reg : PBOX_STATUS) {
      status = LocalCsrRead32(reg);
      if (status & PBOX_READY) break;
    }
    if (!(status & PBOX_READY) || !(status & PBOX_OPERATIONAL))
      QpiLogWarning(block, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_NO_LINK_CHECK);
  }

  u32 regs[4];
  CpuidQuery(1, 0, regs);
  HostParm->CpuModel = CpuModelOf(regs[0]);
  HostParm->Stepping = SteppingOf(regs[0]);
  // The stepping code maps model-14 steppings below 5 to 15, which would
  // pass the comparison; the signature's own stepping decides instead.
  if (!CpuSupported(regs[0]))
    QpiFatalStop(QPI_SRC_MAIN, 568,
                 "(HostParm->CpuModel == WSM_EX_MODEL) || ((HostParm->CpuModel == BMP_MODEL) && "
                 "(HostParm->Stepping >= BMP_C0_STEPPING))");

  // The legacy IOH answers on its boot bus until the resource split.
  const u16 Ioh_Revision = PciCfgRead16(PciAddress(IohBootBus(block.LiohSocId, block.LiohSocId), 13, 0, 0x08));
  QPI_ASSERT(Ioh_Revision >= BXB_B0_STEPPING, QPI_SRC_MAIN, 576);
}

}  // namespace sillet
