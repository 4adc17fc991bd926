// The start-up path in C++, on every socket's bootstrap processor once
// cache-as-RAM holds its stack: the election of the boot processor on the
// first pass after power-on, the readiness hand-shake on later passes, and
// parking of the other processors.
#include "frame/Access.h"
#include "frame/ModuleEntry.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiRouting.h"
#include "QpiRc/QpiStage.h"
#include "frame/Registers.h"
#include "mrc/Pipe.h"

namespace sillet {

namespace {

constexpr u16 POST_PORT = 0x80;
constexpr u16 RESET_PORT = 0xCF9;
constexpr u8 RESET_HARD = 0x06;

// POST codes of the start-up path.
constexpr u8 POST_FIRST_PASS_DECODE = 1;
constexpr u8 POST_LATER_PASS = 2;
constexpr u8 POST_WAIT_SOCKETS = 4;
constexpr u8 POST_WAIT_SOCKET = 5;
constexpr u8 POST_RATIO_READ = 7;
constexpr u8 POST_RATIO_CHECK = 8;
constexpr u8 POST_RATIO_DONE = 9;

constexpr u16 LINK_CONTROL_REGISTERS[] = {0x8044, 0x8064, 0x8844, 0x8864};
constexpr u32 LINK_CONTROL_BIT17 = 1u << 17;
constexpr u16 LEGACY_IOH_REGISTER = 0x40D4;     // bits 20-17: 2 x legacy IOH id
constexpr u16 DECODE_ENABLE_REGISTER = 0x40E4;  // bit 3: legacy IOH found
constexpr u16 IOL_SELECT = 0x40F0;
constexpr u16 IOL_TARGETS = 0x40F4;
constexpr u16 IOL_ATTRIBUTES = 0x40F8;
constexpr u32 IOL_BUS_ENTRY_TYPE = 4;
constexpr u32 MMCFG_BASE_NIBBLE = 0x8;          // MMCFG at 0x80000000

// The election latch of the legacy IOH.
constexpr u64 ELECTION_REGISTER = PciAddress(0, 20, 1, 0xDC);

// Chipset power-management timer: 24 bits at 3.579545 MHz.
constexpr u64 LPC_PM_BASE = PciAddress(0, 31, 0, 0x40);
constexpr u64 LPC_ACPI_CONTROL = PciAddress(0, 31, 0, 0x44);
constexpr u16 PM_BASE = 0x400;
constexpr u16 PM_TIMER = PM_BASE + 8;
constexpr u32 PM_TIMER_MASK = 0xFFFFFF;
constexpr u32 PM_TICKS_100MS = 357955;
constexpr u32 READY_POLLS = 100000;

u32 CpuSignature(u32* ebx) {
  u32 regs[4];
  CpuidQuery(1, 0, regs);
  if (ebx) *ebx = regs[1];
  return regs[0];
}

void PmTimerWait(u32 ticks) {
  u32 last = IoRead32(PM_TIMER) & PM_TIMER_MASK;
  u32 elapsed = 0;
  while (elapsed < ticks) {
    const u32 now = IoRead32(PM_TIMER) & PM_TIMER_MASK;
    elapsed += (now - last) & PM_TIMER_MASK;
    last = now;
  }
}

u32 IolParity(u32 targets, u32 attributes, u32 first) {
  u32 bits = 0;
  for (u32 b = first; b < 32; b += 2) bits += (targets >> b) & 1;
  for (u32 b = first; b < 8; b += 2) bits += (attributes >> b) & 1;
  return bits & 1;
}

// Entry 0 of the first IOL decoder (bus numbers): every slot to the
// legacy IOH.
void PointIolAtLegacyIoh(u8 liohSocId) {
  const u32 target = 2u * liohSocId;
  u32 targets = 0;
  for (u32 slot = 0; slot < 8; ++slot) targets |= target << (4 * slot);
  u32 attributes = IOL_BUS_ENTRY_TYPE | (1u << 3);
  attributes |= IolParity(targets, attributes, 0) << 8;
  attributes |= IolParity(targets, attributes, 1) << 9;
  attributes |= (0u << 10) | (1u << 15);
  LocalCsrWrite32(IOL_SELECT, 0 | 0x20);
  LocalCsrWrite32(IOL_TARGETS, targets);
  LocalCsrWrite32(IOL_ATTRIBUTES, attributes);
}

// Finds the up link toward an IOH, routes local requests for
// that IOH through it and records it as the legacy IOH. False without one.
bool RecordLegacyIoh(u8* liohSocId) {
  for (u8 link = 0; link < QPI_CPU_LINKS; ++link) {
    const u8 port = LinkIndexToRboxPort(link);
    const u16 block = RouterPortBlock(port);
    if (((LocalCsrRead32(u16(block + 0x48)) >> 24) & 0xF) != LINK_STATE_UP) continue;
    const u32 peer = LocalCsrRead32(u16(block + 0x4C));
    if (((peer >> 5) & 7) != 0) continue;   // a CPU
    const u8 ioh = u8(2 * ((peer >> 8) & 3) + (LocalCsrRead32(u16(block + 0x58)) != 0 ? 1 : 0));
    const u8 nid = WireNodeId(ioh, IOH_AID);
    const u32 data = UnicastEntryData(MakeRouteEntry(QPI_RBOX_P2_SBOX0, port, false), false);
    LocalCsrWrite32(u16(RouterPortBlock(QPI_RBOX_P2_SBOX0) + ROUTE_TABLE_REGISTER),
                    RouteTableRegisterValue(RouteTableIndex(nid), data));
    LocalCsrWrite32(LEGACY_IOH_REGISTER,
                    (LocalCsrRead32(LEGACY_IOH_REGISTER) & ~(0xFu << 17)) | (u32(2 * ioh) & 0xF) << 17);
    LocalCsrWrite32(DECODE_ENABLE_REGISTER, LocalCsrRead32(DECODE_ENABLE_REGISTER) | (1u << 3));
    *liohSocId = ioh;
    return true;
  }
  return false;
}

// First pass after power-on: the socket that reads its own value back from
// the election latch is the SBSP; every other one reports and halts.
void FirstPass(u8 apicId, u32 signature) {
  if (LocalCsrRead32(DebugMaskRegister) == 0) {
    for (u16 reg : LINK_CONTROL_REGISTERS) LocalCsrWrite32(reg, LocalCsrRead32(reg) & ~LINK_CONTROL_BIT17);
  }
  // Every node mode looks for the legacy IOH. In node mode 3 only the
  // sockets linked to it start on this pass (the others wait until the SBSP
  // releases them, and then find their socket information written); node
  // modes the stage rejects still elect an SBSP, so the stage can report them.
  u8 lioh = 0;
  if (!RecordLegacyIoh(&lioh)) HaltForever();
  LocalCsrWrite32(MMCFG_BASE_REGISTER, (LocalCsrRead32(MMCFG_BASE_REGISTER) & ~0xFu) | MMCFG_BASE_NIBBLE);
  PointIolAtLegacyIoh(lioh);
  IoWrite8(POST_PORT, POST_FIRST_PASS_DECODE);

  const u32 ballot = u32(apicId) * 2 + 1;
  PciCfgWrite32(ELECTION_REGISTER, ballot);
  if (PciCfgRead32(ELECTION_REGISTER) == ballot) return;

  // The start flag goes before the ready bit: the SBSP compares every
  // socket's flag as soon as it sees the socket ready, so a flag written
  // after the ready bit could still be on its way when the SBSP reads it.
  if (StartupPipeStartFlag(signature)) {
    LocalCsrWrite32(PipeStartRegister, LocalCsrRead32(PipeStartRegister) | 1);
  }
  LocalCsrWrite32(DebugMaskRegister, LocalCsrRead32(DebugMaskRegister) | DEBUG_MASK_READY);
  HaltForever();
}

// The SBSP on a later pass: every other present socket must report ready
// within 100000 polls 100 ms apart, else the platform is reset.
void WaitForSockets(u32 info, u8 own) {
  IoWrite8(POST_PORT, POST_WAIT_SOCKETS);
  PciCfgWrite32(LPC_PM_BASE, PM_BASE | 1);
  PciCfgWrite32(LPC_ACPI_CONTROL, PciCfgRead32(LPC_ACPI_CONTROL) | (1u << 7));
  for (u16 s = 0; s < MAX_CPU_SOCKETS; ++s) {
    if (s == own || !(info & (1u << s))) continue;
    IoWrite8(POST_PORT, POST_WAIT_SOCKET);
    u32 polls = 0;
    while (!(CsrRead32(s, 0, 0, DebugMaskRegister) & DEBUG_MASK_READY)) {
      if (++polls >= READY_POLLS) {
        IoWrite8(RESET_PORT, RESET_HARD);
        HaltForever();
      }
      PmTimerWait(PM_TICKS_100MS);
    }
    CsrWrite32(s, 0, 0, DebugMaskRegister, CsrRead32(s, 0, 0, DebugMaskRegister) & ~DEBUG_MASK_READY);
  }
  // The sockets of this platform share one frequency ratio; nothing to
  // align, so no reset follows.
  IoWrite8(POST_PORT, POST_RATIO_READ);
  IoWrite8(POST_PORT, POST_RATIO_CHECK);
  IoWrite8(POST_PORT, POST_RATIO_DONE);
}

void LaterPass(u32 info) {
  IoWrite8(POST_PORT, POST_LATER_PASS);
  LocalCsrWrite32(UNCORE_BOOT_ROUTE_REGISTER, LocalCsrRead32(UNCORE_BOOT_ROUTE_REGISTER) | (1u << 8));
  // Cleared before this socket reports ready: from then on only senders
  // that found it 0 write it (see Park.cpp).
  LocalCsrWrite32(PipeStartRegister, 0);
  LocalCsrWrite32(DebugMaskRegister, LocalCsrRead32(DebugMaskRegister) | DEBUG_MASK_READY);
  const u8 own = u8(LocalCsrRead32(NODE_ID_REGISTER) & 0x7);
  const u8 sbsp = u8((info >> 16) & 0x7);
  if (own != sbsp) {
    if (info & SOCKET_INFO_WARM_PATH) HaltForever();
    ParkedCommandLoop();
  }
  if (!(info & SOCKET_INFO_WARM_PATH)) WaitForSockets(info, own);
}

}  // namespace

void StartupPath() {
  u32 ebx = 0;
  const u32 signature = CpuSignature(&ebx);
  const u8 apicId = u8(ebx >> 24);
  LocalCsrWrite32(APIC_ID_REGISTER, (LocalCsrRead32(APIC_ID_REGISTER) & ~0xFFu) | apicId);
  // Kept every pass for the full pass's mixed-processor check.
  LocalCsrWrite32(CPU_SIGNATURE_REGISTER, signature);
  const u32 info = LocalCsrRead32(SocketInfoRegister);
  if (info == 0) {
    FirstPass(apicId, signature);
  } else {
    LaterPass(info);
  }
}

}  // namespace sillet
