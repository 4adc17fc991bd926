// The QuickPath stage until the full one exists: it builds HostParm
// (defaults, board overrides, the identity of the boot processor and the
// processor checks), records the sockets on the first pass and resets
// into the full pass, which returns to the entry.
#include "Access.h"
#include "Fatal.h"
#include "ModuleEntry.h"
#include "Progress.h"
#include "Registers.h"
#include "Timer.h"
#include "mrc/Pipe.h"

namespace sillet {

namespace {

constexpr const char QPI_MAIN_SOURCE[] = ".\\QpiRc\\QpiMain";
constexpr u16 LEGACY_IOH_REGISTER = 0x40D4;
constexpr u32 READY_POLLS = 5000;     // 1 ms apart
constexpr u16 RESET_PORT = 0xCF9;
constexpr u8 RESET_HARD = 0x06;
constexpr u32 LEGACY_IOH_PRESENT = 1u << 8;

// First pass: a socket is present when it reports ready in time.
u32 FindReadySockets(u8 own) {
  u32 present = 1u << own;
  for (u16 s = 0; s < MAX_CPU_SOCKETS; ++s) {
    if (s == own) continue;
    for (u32 poll = 0; poll < READY_POLLS; ++poll) {
      const u32 mask = CsrRead32(s, 0, 0, DebugMaskRegister);
      if (mask != 0xFFFFFFFF && (mask & DEBUG_MASK_READY)) {
        present |= 1u << s;
        break;
      }
      QpiStallMicroseconds(1000);
    }
  }
  return present;
}

}  // namespace

void QpiStageMain(HostParm& block) {
  SetHostParmDefaults(block);
  ApplyPlatformQpiOverrides(block);
  const u32 mask = LocalCsrRead32(DebugMaskRegister) & ~(0xFu << 24);
  LocalCsrWrite32(DebugMaskRegister, mask | (u32(block.QpiDebugLevel & 0xF) << 24));

  block.EntryMmcfgBase = (LocalCsrRead32(MMCFG_BASE_REGISTER) & 0xF) << 28;
  const u32 info = LocalCsrRead32(SocketInfoRegister);
  block.BootPath = info == 0 ? BOOT_PATH_FIRST : (info & SOCKET_INFO_WARM_PATH) ? BOOT_PATH_WARM : BOOT_PATH_FULL;
  const u32 node = LocalCsrRead32(NODE_ID_REGISTER);
  block.NodeMode = u8((node >> 8) & 3);
  block.SbspId = u8(node & 7);
  block.LiohSocId = u8(((LocalCsrRead32(LEGACY_IOH_REGISTER) >> 17) & 0xF) >> 1);
  QpiProgress(block.EntryMmcfgBase, u8(1u << (block.SbspId & 7)), PROGRESS_TYPE_CPU, PROGRESS_KEEP, 0xA0, 0);

  u32 regs[4];
  CpuidQuery(1, 0, regs);
  block.CpuModel = CpuModelOf(regs[0]);
  block.Stepping = SteppingOf(regs[0]);
  if (!CpuSupported(regs[0])) {
    QpiFatalStop(QPI_MAIN_SOURCE, 568,
                 "(CpuModel == WSM_EX_MODEL) || ((CpuModel == BMP_MODEL) && (Stepping >= BMP_C0_STEPPING))");
  }

  if (block.BootPath == BOOT_PATH_FIRST) {
    const u32 present = FindReadySockets(block.SbspId);
    const u32 value = present | LEGACY_IOH_PRESENT | (u32(block.SbspId) << 16);
    for (u16 s = 0; s < MAX_CPU_SOCKETS; ++s) {
      if (!(present & (1u << s))) continue;
      CsrWrite32(s, 0, 0, PipeStartRegister, 0);
      CsrWrite32(s, 0, 0, DebugMaskRegister, CsrRead32(s, 0, 0, DebugMaskRegister) & ~3u);
      CsrWrite32(s, 0, 0, SocketInfoRegister, value);
    }
    IoWrite8(RESET_PORT, RESET_HARD);
    HaltForever();
  }
}

}  // namespace sillet
