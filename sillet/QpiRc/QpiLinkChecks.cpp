// The link steps of the full pass: IOH links against their processor
// peers, missing and degraded links, and the speed the links run at.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiLinkSteps.h"
#include "QpiRc/QpiStage.h"
#include "frame/Access.h"
#include "frame/Timer.h"

namespace sillet {

namespace {

constexpr u32 kRetrainBit = 1u << 0;
constexpr u32 kRetrainValueBit = 1u << 1;
constexpr u32 kRetrainPolls = 6;
constexpr u32 kRetrainPollUs = 100;
constexpr u32 kTrainingAttempts = 3;
constexpr u32 kTrainingWordMask = 0x7FF;
constexpr u32 kLanesHealthy = 0xFFFFF;   // bits 19-0
constexpr u32 kLinkReady = 1u << 0;
constexpr u32 kLinkOperational = 1u << 26;
constexpr u32 kDebugMaskLinkCheck = 1u << 2;
constexpr u16 kPlatformIndexPort = 0xE0;
constexpr u16 kPlatformDataPort = 0xE4;
constexpr u8 kPlatformLinkCheckRegister = 7;   // below 16: status write-back enabled

// Done when both 5-bit fields, bits 12-8 and 20-16, read 0xF.
bool RetrainDone(u32 status) { return ((status >> 8) & 0x1F) == 0xF && ((status >> 16) & 0x1F) == 0xF; }

// The 11-bit words are compared crosswise: IOH 0x84C against CPU P-box 0x88, and IOH 0x848 against
// P-box 0x8C.
bool TrainingWordsAgree(u8 bus, u8 j, u8 s, u8 pbox) {
  const u32 iohA = IohRead(bus, IOH_LINK_UNIT_DEVICE, j, 0x84C) & kTrainingWordMask;
  const u32 iohB = IohRead(bus, IOH_LINK_UNIT_DEVICE, j, 0x848) & kTrainingWordMask;
  return iohA == (CpuRead(s, PboxRegister(pbox, 0, 0x88)) & kTrainingWordMask) &&
         iohB == (CpuRead(s, PboxRegister(pbox, 0, 0x8C)) & kTrainingWordMask);
}

// Uses the first valid SBSP link whose status has both the ready and operational bits set. A ratio
// that maps to no speed code is fatal.
u8 SpeedInEffect(u8 sbsp, const SocketData& sd) {
  for (u8 k = 0; k < QPI_CPU_LINKS; k++) {
    if (!sd.cpu[sbsp].link[k].Valid()) continue;
    const u8 b = RboxPortToPboxIndex(LinkIndexToRboxPort(k));
    const u32 status = CpuRead(sbsp, PboxRegister(b, 0, 0x80));
    if ((status & (kLinkReady | kLinkOperational)) != (kLinkReady | kLinkOperational)) continue;
    const u8 code = LinkSpeedCodeOfRatio(CpuRead(sbsp, PboxRegister(b, 0, 0x50)) & 0x7F);
    if (code == LINK_SPEED_INVALID) QPI_FAIL(QPI_SRC_LINKS, 472);
    return code;
  }
  return u8(PciCfgRead32(kSpeedInEffect) & 3);
}

// A link counts as degraded when any of bits 19-0 is clear in either of the two words.
bool LanesDegraded(u32 a, u32 b) { return (a & kLanesHealthy) != kLanesHealthy || (b & kLanesHealthy) != kLanesHealthy; }

}  // namespace

// Sets the retrain bit. Unless RETRAIN_KEEP_VALUE is passed, it also replaces bit 1 with the low
// bit of `value`.
void StartCpuLinkRetrain(u8 s, u8 pbox, u8 value) {
  const u16 control = PboxRegister(pbox, 0, 0x6C);
  u32 v = CpuRead(s, control) | kRetrainBit;
  if (value != RETRAIN_KEEP_VALUE) v = (v & ~kRetrainValueBit) | ((value & 1u) << 1);
  CpuWrite(s, control, v);
}

// Polls at most 6 times, 100 µs apart (about 600 µs). The value bit is cleared afterwards whether
// or not training finished, and no timeout is reported.
void RetrainCpuLink(u8 s, u8 pbox, u8 value) {
  StartCpuLinkRetrain(s, pbox, value);
  for (u32 poll = 0; poll < kRetrainPolls; poll++) {
    if (RetrainDone(CpuRead(s, PboxRegister(pbox, 0, 0x80)))) break;
    QpiStallMicroseconds(kRetrainPollUs);
  }
  CpuModify(s, PboxRegister(pbox, 0, 0x6C), kRetrainValueBit, 0);
}

// Each valid IOH link to a present CPU gets up to 3 retrains until both ends agree. The register
// writes that follow run whether or not they agreed: bit 21 of 0x82C is copied into both bits
// 21-20 of 0x828, and bits 15-8 of 0xA00 are set to 0x74.
void VerifyIohLinkPeers(HostParm& block, SocketData& sd) {
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!sd.ioh[i].node.Valid()) continue;
    const u8 bus = LinkStepIohBus(block, i);
    for (u8 j = 0; j < QPI_BXB_PORTS; j++) {
      const LinkWord lw = sd.ioh[i].link[j];
      if (!lw.Valid()) continue;
      const u8 s = lw.PeerSocId(), pbox = RboxPortToPboxIndex(lw.PeerPort());
      // A CPU found only behind an IOH is not part of the system: nothing
      // reaches it.
      if (s >= MAX_CPU_SOCKETS || !sd.cpu[s].node.Valid()) continue;
      bool agree = TrainingWordsAgree(bus, j, s, pbox);
      for (u32 attempt = 0; attempt < kTrainingAttempts && !agree; attempt++) {
        RetrainCpuLink(s, pbox, 1);
        agree = TrainingWordsAgree(bus, j, s, pbox);
      }
      // Retraining did not make the two ends agree: the link is not sound,
      // so the host hears of it like of a degraded link.
      if (!agree) QpiLogWarning(block, u8(1u << i), QPI_WARN_TYPE_IOH, u8(1u << j), QPI_WARN_LINK_DEGRADED);

      IohWrite(bus, 20, 2, j == 0 ? 0x200 : 0x280, 0x112);
      const bool wide = IohRead(bus, IOH_LINK_UNIT_DEVICE, j, 0x82C) & (1u << 21);
      IohModify(bus, IOH_LINK_UNIT_DEVICE, j, 0x828, 3u << 20, wide ? (3u << 20) : 0);
      IohModify(bus, IOH_LINK_UNIT_DEVICE, j, 0xA00, 0xFF00u, 0x7400);
    }
  }
}

// Sets debug-mask bit 2 if it is not already set. It then reads platform register 7 through the
// index/data port pair; a value below 16 makes every CPU link's router status word be read and
// written back, whether the link is present or absent.
void CheckLinkHealth(HostParm& block, SocketData& sd) {
  const u32 mask = LocalCsrRead32(DebugMaskRegister);
  if (!(mask & kDebugMaskLinkCheck)) LocalCsrWrite32(DebugMaskRegister, mask | kDebugMaskLinkCheck);
  IoWrite8(kPlatformIndexPort, kPlatformLinkCheckRegister);
  const bool writeBackStatus = IoRead8(kPlatformDataPort) < 16;
  const bool model15 = block.CpuModel == WSM_EX_MODEL;

  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!sd.cpu[s].node.Valid()) continue;
    for (u8 k = 0; k < QPI_CPU_LINKS; k++) {
      const u8 port = LinkIndexToRboxPort(k), b = RboxPortToPboxIndex(port);
      const u8 socketBit = u8(1u << s), linkBit = u8(1u << k);
      if (!sd.cpu[s].link[k].Valid()) {
        QpiLogWarning(block, socketBit, QPI_WARN_TYPE_CPU, linkBit, QPI_WARN_LINK_ABSENT);
      } else {
        if (LanesDegraded(CpuRead(s, PboxRegister(b, 0, 0x74)), CpuRead(s, PboxRegister(b, 0, 0x78))))
          QpiLogWarning(block, socketBit, QPI_WARN_TYPE_CPU, linkBit, QPI_WARN_LINK_DEGRADED);
        // On WSM_EX_MODEL the P-box writes are bracketed by setting and clearing the link-hold
        // bit, and 0xC8 is written twice in a fixed order.
        if (model15) {
          CpuModify(s, BBOX0_LINK_HOLD, 1u, 1);
          CpuModify(s, PboxRegister(b, 1, 0x80), 0x3F, 0x3F);
          CpuWrite(s, PboxRegister(b, 1, 0xC8), 0x047F8038u);
          CpuWrite(s, PboxRegister(b, 1, 0xC8), 0x04DF8038u);
          CpuModify(s, BBOX0_LINK_HOLD, 1u, 0);
        }
      }
      if (writeBackStatus) {
        const u16 status = u16(RouterPortBlock(port) + 0x8C);
        CpuWrite(s, status, CpuRead(s, status));
      }
    }
  }

  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!sd.ioh[i].node.Valid()) continue;
    const u8 bus = LinkStepIohBus(block, i);
    for (u8 j = 0; j < QPI_BXB_PORTS; j++) {
      const u8 socketBit = u8(1u << i), linkBit = u8(1u << j);
      if (!sd.ioh[i].link[j].Valid()) {
        QpiLogWarning(block, socketBit, QPI_WARN_TYPE_IOH, linkBit, QPI_WARN_LINK_ABSENT);
      } else if (LanesDegraded(IohRead(bus, IOH_LINK_UNIT_DEVICE, j, 0x834),
                               IohRead(bus, IOH_LINK_UNIT_DEVICE, j, 0x838))) {
        QpiLogWarning(block, socketBit, QPI_WARN_TYPE_IOH, linkBit, QPI_WARN_LINK_DEGRADED);
      }
    }
  }

  // The speed in effect, from the first operational link of the SBSP; with
  // none, the speed the platform latched. A request the platform could not
  // meet stays in the log (the earlier passes' warning went with their block).
  const u8 requested = block.LinkSpeedOption;
  // The speed in effect overwrites the requested option in the block. A request below
  // LINK_SPEED_FASTEST whose code is above the code in effect logs a warning; for example, request
  // 2 with 1 in effect warns.
  block.LinkSpeedOption = SpeedInEffect(block.SbspId & 3, sd);
  if (requested < LINK_SPEED_FASTEST && requested > block.LinkSpeedOption)
    QpiLogWarning(block, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_SPEED_LOWERED);
}

}  // namespace sillet
