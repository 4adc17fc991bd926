// The link step of the first and the speed passes: choose and strap the
// link speed, then program every link's electrical parameters for it so
// that the links come up at that speed after the reset.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiLinkSteps.h"
#include "QpiRc/QpiStage.h"
#include "frame/Access.h"

namespace sillet {

namespace {

// SelectLinkSpeed reads this bit from every present CPU, and from function 0 register 0xC0 of
// device 16 on each IOH. If any of them lacks it, LinkOptions[3] becomes 0, so ProgramLinkOptions
// then writes 0 into bits 15-14.
constexpr u16 kLinkCapabilityRegister = 0x8040;   // bit 11
constexpr u8 kIohCapabilityDevice = 16;           // function 0 register 0xC0 bit 11
constexpr u32 kCapabilityBit = 1u << 11;
constexpr u16 kSpeedStrapPort = 0x88C;
// Bit 18 here is ORed in after the new strap bits are written to the I/O port.
constexpr u64 kSpeedStrapCommit = PciAddress(0, 31, 0, 0xAC);   // bit 18
constexpr u16 kLinkOptionsRegister = 0x80C0;
constexpr u16 kAbsentLinkRegister = 0x8C4;
// HoldLinks sets kHoldBit on P-box function 0 register 0x6C and IOH link unit register 0x82C for
// the whole programming sequence. kEnableBit is cleared only on links whose Valid() is false.
constexpr u32 kHoldBit = 1u << 27;
constexpr u32 kEnableBit = 1u << 5;

// Every loop below skips sockets whose node is not Valid(), so absent sockets are never read or
// written.
bool CpuPresent(const SocketData& sd, u8 s) { return sd.cpu[s].node.Valid(); }
bool IohPresent(const SocketData& sd, u8 i) { return sd.ioh[i].node.Valid(); }

// Sets or clears the hold bit 27 on every link of every present socket.
void HoldLinks(const HostParm& block, const SocketData& sd, bool hold) {
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!CpuPresent(sd, s)) continue;
    for (u8 b = 0; b < QPI_CPU_LINKS; b++) CpuModify(s, PboxRegister(b, 0, 0x6C), kHoldBit, hold ? kHoldBit : 0);
  }
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!IohPresent(sd, i)) continue;
    for (u8 j = 0; j < QPI_BXB_PORTS; j++)
      IohModify(LinkStepIohBus(block, i), IOH_LINK_UNIT_DEVICE, j, 0x82C, kHoldBit, hold ? kHoldBit : 0);
  }
}

// Model 15 holds B-box 0 register 0x94 bit 0 while one of its links is set up.
void HoldBbox(u8 s, bool model15, bool hold) {
  if (model15) CpuModify(s, BBOX0_LINK_HOLD, 1u, hold ? 1u : 0u);
}

// Each CPU link index k is mapped through its R-box port to a P-box index, and that index is the
// table key. The port field given to LookupLinkParameters is the bit 1 << k. A missing table entry
// is fatal at the first link that needs it.
void ProgramElectrical(HostParm& block, const SocketData& sd) {
  const bool model15 = block.CpuModel == WSM_EX_MODEL;
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!CpuPresent(sd, s)) continue;
    for (u8 k = 0; k < QPI_CPU_LINKS; k++) {
      // The B-box hold is taken and released around every link index, valid or not. It only has an
      // effect on WSM_EX_MODEL.
      HoldBbox(s, model15, true);
      if (sd.cpu[s].link[k].Valid()) {
        const u8 pbox = RboxPortToPboxIndex(LinkIndexToRboxPort(k));
        const LinkParameters p = LookupLinkParameters(block, s, SOCKET_TYPE_CPU, pbox, u8(1u << k));
        ProgramCpuLinkElectrical(block, sd, s, k, pbox, p);
      }
      HoldBbox(s, model15, false);
    }
  }
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!IohPresent(sd, i)) continue;
    for (u8 j = 0; j < QPI_BXB_PORTS; j++) {
      if (!sd.ioh[i].link[j].Valid()) continue;
      // For IOH links, both the table key and the port field are the plain link number j, not a
      // bit.
      ProgramIohLinkElectrical(block, i, j, LookupLinkParameters(block, i, SOCKET_TYPE_IOH, j, j));
    }
  }
  // Links nobody answers on are switched off.
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!CpuPresent(sd, s)) continue;
    for (u8 k = 0; k < QPI_CPU_LINKS; k++) {
      if (sd.cpu[s].link[k].Valid()) continue;
      // The P-box is found through the same mapping as in the programming loop, so the one
      // switched off is the one link k would have used.
      CpuModify(s, PboxRegister(RboxPortToPboxIndex(LinkIndexToRboxPort(k)), 0, 0x6C), kEnableBit, 0);
    }
  }
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!IohPresent(sd, i)) continue;
    for (u8 j = 0; j < QPI_BXB_PORTS; j++)
      if (!sd.ioh[i].link[j].Valid()) IohModify(LinkStepIohBus(block, i), IOH_LINK_UNIT_DEVICE, j, 0x82C, kEnableBit, 0);
  }
}

// IOH link unit settings of every valid IOH link (revision dependent).
void ProgramIohLinkUnits(const HostParm& block, const SocketData& sd) {
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!IohPresent(sd, i)) continue;
    const u8 bus = LinkStepIohBus(block, i), dev = IOH_LINK_UNIT_DEVICE;
    // The 16-bit value at function 0 offset 0x08 is compared whole below.
    const u16 revision = PciCfgRead16(PciAddress(bus, dev, 0, 0x08));
    for (u8 j = 0; j < QPI_BXB_PORTS; j++) {
      if (!sd.ioh[i].link[j].Valid()) continue;
      // These three changes need both a non-zero IohOptions[1] and a revision above 31. Revision
      // 34 also gets register 0xFD8.
      if (block.IohOptions[1] != 0 && revision > 31) {
        IohModify(bus, dev, j, 0xB38, 3u << 22, 3u << 22);
        IohModify(bus, dev, j, 0xB48, 0x3C0u, 0x300);
        IohModify(bus, dev, j, 0xFE4, 1u << 22, 0);
      }
      if (revision == 34) IohModify(bus, dev, j, 0xFD8, 3u << 30, 3u << 30);
      IohModify(bus, dev, j, 0xA80, 7u << 8, 0);
      IohModify(bus, dev, j, 0xB34, 1u << 28, 0);
      IohModify(bus, dev, j, 0xA00, 1u << 23, 1u << 23);
      // Bits 7-4 of 0xA08 go through 0x8, 0x4, then 0 as three separate modifies, in this order.
      IohModify(bus, dev, j, 0xA08, 0xF0u, 0x80);
      IohModify(bus, dev, j, 0xA08, 0xF0u, 0x40);
      IohModify(bus, dev, j, 0xA08, 0xF0u, 0);
      // Likewise, bits 25-24 of 0x900 step through 1, 2, then 3.
      IohModify(bus, dev, j, 0x900, 0x3000000u, 0x01000000u);
      IohModify(bus, dev, j, 0x900, 0x3000000u, 0x02000000u);
      IohModify(bus, dev, j, 0x900, 0x03000000u, 0x03000000u);
      IohModify(bus, dev, j, 0x984, 0xF0000u, 0xC0000u);
      IohModify(bus, dev, j, 0xA00, 0xFF00u, 0x7400);
      IohModify(bus, dev, j, 0xA40, 7u << 2, 7u << 2);
      IohModify(bus, dev, j, 0xA44, 0x3FF80000u, 0x08600000u);
      IohModify(bus, dev, j, 0xF8C, 1u << 14, 1u << 14);
    }
  }
}

void ProgramLinkOptions(const HostParm& block, const SocketData& sd) {
  // LinkOptions[3] bits 1-0 are moved to bits 15-14. Example: 3 gives 0xC000. The value is already
  // 0 here if SelectLinkSpeed found a device without the capability bit.
  const u32 option = u32(block.LinkOptions[3] & 3) << 14;
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!CpuPresent(sd, s)) continue;
    // LinkOptions[1] and [2] act as flags: any non-zero value sets bit 0 and bit 1 respectively.
    CpuModify(s, kLinkOptionsRegister, 3u, (block.LinkOptions[1] ? 1u : 0u) | (block.LinkOptions[2] ? 2u : 0u));
    for (u8 k = 0; k < QPI_CPU_LINKS; k++)
      if (sd.cpu[s].link[k].Valid()) CpuModify(s, u16(RouterPortBlock(LinkIndexToRboxPort(k)) + 0x44), 3u << 14, option);
  }
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!IohPresent(sd, i)) continue;
    // Device 16 + j, function 0, register 0xC4 is written for each valid IOH link j.
    for (u8 j = 0; j < QPI_BXB_PORTS; j++)
      if (sd.ioh[i].link[j].Valid()) IohModify(LinkStepIohBus(block, i), u8(16 + j), 0, 0xC4, 3u << 14, option);
  }
}

// Bits of register 0x8C4 are only ever ORed in, never cleared. The write is skipped when
// AbsentPboxMask leaves nothing, or when every bit is already set.
void RecordAbsentLinks(const HostParm& block, const SocketData& sd) {
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!CpuPresent(sd, s)) continue;
    u8 absent = 0;
    for (u8 k = 0; k < QPI_CPU_LINKS; k++)
      if (!sd.cpu[s].link[k].Valid()) absent |= u8(1u << RboxPortToPboxIndex(LinkIndexToRboxPort(k)));
    absent = AbsentPboxMask(absent, block.CpuModel, block.LinkOptions[0]);
    if (absent == 0) continue;
    const u32 old = CpuRead(s, kAbsentLinkRegister);
    if ((old | absent) != old) CpuWrite(s, kAbsentLinkRegister, old | absent);
  }
}

}  // namespace

void SelectLinkSpeed(HostParm& block, const SocketData& sd) {
  u8& capability = block.LinkOptions[3];   // byte 0x035
  // A non-zero capability byte drops to 0 if any present CPU or IOH lacks bit 11. A byte that is
  // already 0 is not checked.
  if (capability != 0) {
    for (u8 s = 0; s < MAX_CPU_SOCKETS; s++)
      if (CpuPresent(sd, s) && !(CpuRead(s, kLinkCapabilityRegister) & kCapabilityBit)) capability = 0;
    for (u8 i = 0; i < MAX_IOH_SOCKETS; i++)
      if (IohPresent(sd, i) && !(IohRead(LinkStepIohBus(block, i), kIohCapabilityDevice, 0, 0xC0) & kCapabilityBit))
        capability = 0;
  }

  // supported starts at code 2 and falls to the lowest code read from any present CPU. Example:
  // ratios 24 and 22 give codes 2 and 1, so supported becomes 1. Any other ratio in bits 30-24 is
  // fatal.
  u8 supported = LINK_SPEED_CODES - 1;
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!CpuPresent(sd, s)) continue;
    const u8 code = LinkSpeedCodeOfRatio((CpuRead(s, PboxRegister(0, 0, 0x50)) >> 24) & 0x7F);
    if (code == LINK_SPEED_INVALID) {
      QpiCheckpoint(block, u8(1u << s), SOCKET_TYPE_CPU, QPI_KEEP, CP_STOP_LINKS, 2);
      QPI_FAIL(QPI_SRC_LINKS, 2057);
    }
    if (code < supported) supported = code;
  }

  // Example: a request of 4 or more takes supported with no warning. A request of 2 with supported
  // 1 gives 1 and a warning. The chosen code is written back, so the table lookups and
  // ProgramCpuLinkElectrical use it.
  const LinkSpeedChoice choice = ChooseLinkSpeed(block.LinkSpeedOption, supported);
  if (choice.lowered) QpiLogWarning(block, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_SPEED_LOWERED);
  block.LinkSpeedOption = choice.code;

  // Code 1 sets bit 28, code 2 sets bit 27, and code 0 leaves both clear.
  IoWrite32(kSpeedStrapPort, ReplaceBits(IoRead32(kSpeedStrapPort), SPEED_STRAP_MASK, SpeedStrapBits(choice.code)));
  PciCfgWrite32(kSpeedStrapCommit, PciCfgRead32(kSpeedStrapCommit) | (1u << 18));

  // A speed reset is requested only when bits 1-0 of the speed in effect differ from the chosen
  // code.
  if ((PciCfgRead32(kSpeedInEffect) & 3) != choice.code) block.ResetRequest |= QPI_RESET_SPEED;
}

void ConfigureLinksForReset(HostParm& block, SocketData& sd) {
  // Only a LinkOption36 of exactly 1 runs the step.
  if (block.LinkOption36 != 1) return;
  QpiCheckpoint(block, QPI_KEEP, QPI_KEEP, QPI_KEEP, CP_LINK_SPEED, 0);
  SelectLinkSpeed(block, sd);
  // With a full or speed reset pending, nothing is programmed. Any path other than QPI_PATH_SPEED
  // returns, and QPI_PATH_SPEED is fatal.
  if (block.ResetRequest & (QPI_RESET_FULL | QPI_RESET_SPEED)) {
    if (block.BootPath != QPI_PATH_SPEED) return;   // the speed reset follows
    QpiCheckpoint(block, QPI_KEEP, QPI_KEEP, QPI_KEEP, CP_STOP_LINKS, 5);
    QPI_FAIL(QPI_SRC_LINKS, 263);
  }

  // The links stay held through the electrical, link unit and option writes. The absent-link mask
  // is recorded only after they are released.
  HoldLinks(block, sd, true);
  QpiCheckpoint(block, QPI_KEEP, QPI_KEEP, QPI_KEEP, CP_LINK_ELECTRICAL, 0);
  ProgramElectrical(block, sd);
  ProgramIohLinkUnits(block, sd);
  QpiCheckpoint(block, QPI_KEEP, QPI_KEEP, QPI_KEEP, CP_LINK_OPTIONS, 0);
  ProgramLinkOptions(block, sd);
  HoldLinks(block, sd, false);
  RecordAbsentLinks(block, sd);
  // Every call that reaches this point asks for a warm reset.
  block.ResetRequest |= QPI_RESET_WARM;
}

}  // namespace sillet
