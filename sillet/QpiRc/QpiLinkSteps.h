// Link speed, electrical parameters and link checks: the board tables, the
// arithmetic on them (pure, testable on plain data) and the register steps
// that ConfigureLinksForReset, VerifyIohLinkPeers and CheckLinkHealth
// (QpiStage.h) are made of.
#pragma once

#include "QpiRc/QpiTypes.h"
#include "frame/HostParm.h"
#include "frame/Registers.h"

namespace sillet {

// ------------------------------------------------------ speed codes
// Code 0, 1, 2 = link ratio 18, 22, 24 (P-box f0 0x50 / 0x54 bits 6-0).
constexpr u8 LINK_SPEED_CODES = 3;
constexpr u8 LINK_SPEED_FASTEST = 4;   // a requested code of 4 or more: fastest supported
constexpr u8 LINK_SPEED_INVALID = 0xFF;

constexpr u8 LinkRatioOfCode(u8 code) { return code == 0 ? 18 : code == 1 ? 22 : code == 2 ? 24 : 0; }
constexpr u8 LinkSpeedCodeOfRatio(u32 ratio) {
  return ratio == 18 ? 0 : ratio == 22 ? 1 : ratio == 24 ? 2 : LINK_SPEED_INVALID;
}

// The code to strap from the requested code (byte 0x037) and the lowest code
// every processor supports; `lowered` when the request had to be cut (warning 2).
struct LinkSpeedChoice {
  u8 code;
  bool lowered;
};
constexpr LinkSpeedChoice ChooseLinkSpeed(u8 requested, u8 supported) {
  if (requested >= LINK_SPEED_FASTEST) return {supported, false};
  if (requested > supported) return {supported, true};
  return {requested, false};
}

// Board speed strap, I/O 0x88C bits 28-27: 00 code 0, 10 code 1, 01 code 2.
constexpr u32 SPEED_STRAP_MASK = 3u << 27;
// Link speed in effect, bits 1-0, in the legacy IOH.
constexpr u64 kSpeedInEffect = PciAddress(0, 20, 0, 0x9C);
constexpr u32 SpeedStrapBits(u8 code) { return code == 1 ? (1u << 28) : code == 2 ? (1u << 27) : 0; }

// -------------------------------------------------- link parameter table
// Board data, 1102 bytes: a 16-byte header (byte 0 = record count), then
// records: id, type (0 CPU, 1 IOH), entries per group n, group counts g1 and
// g2, then g1 x g2 groups of (speed code, variant 0, n entries of 17 bytes).
constexpr u32 LINK_TABLE_HEADER = 16;
constexpr u32 LINK_ENTRY_SIZE = 17;
constexpr u32 LinkRecordSize(u32 n, u32 g1, u32 g2) { return (LINK_ENTRY_SIZE * n + 2) * g1 * g2 + 5; }
constexpr u32 LINK_TABLE_SIZE = 1102;
struct LinkParameterTableBytes {
  u8 byte[LINK_TABLE_SIZE];
};
extern const LinkParameterTableBytes LinkParameterTable;

// Nine bytes of one entry for one processor model.
struct LinkParameters {
  u8 value[6];   // p0-p5
  u8 e;          // setting E (0-2)
  u8 f;          // field F (0-15)
  u8 g;          // selector G (0 or 1)
};
// Finds (id, type) -> group (speed code, variant 0) -> entry (key); false
// when any of them is missing.
bool FindLinkParameters(const u8* table, u32 size, u8 cpuModel, u8 id, u8 type, u8 key, u8 speedCode,
                        LinkParameters& out);

// ----------------------------------------------------- clock ratio table
constexpr u8 CLOCK_RATIO_X_MIN = 12;
constexpr u8 CLOCK_RATIO_X_MAX = 20;
struct ClockRatioRow {
  u8 byte[12];   // 0/1 fraction x / ratio in lowest terms; 10, 11 reserved
};
extern const ClockRatioRow ClockRatioTable[CLOCK_RATIO_X_MAX - CLOCK_RATIO_X_MIN + 1][LINK_SPEED_CODES];
// Row (x, speed code), or null outside x 12-20 / code 0-2.
const ClockRatioRow* FindClockRatioRow(u32 x, u8 speedCode);

// x = numerator (f2 0x64 bits 4-0) x ratio in effect / denominator (bits
// 9-5), integer division; a zero denominator gives 0 (out of range).
constexpr u32 ClockRatioX(u32 f2Reg64, u32 ratioInEffect) {
  const u32 den = (f2Reg64 >> 5) & 0x1F;
  return den == 0 ? 0 : ((f2Reg64 & 0x1F) * (ratioInEffect & 0x7F)) / den;
}

// --------------------------------------------------- register packing
// P-box function 2 register 0x64 for the new speed.
u32 PackPboxClockRatio(u32 old, u8 cpuModel, u8 pbox, u32 x, u8 newRatio, const ClockRatioRow& row);
// P-box function 2 register 0x94.
constexpr u32 PackPboxF2Reg94(u32 old, const ClockRatioRow& row) {
  return (old & 0xFFFFE1F8u) | 0x50002u | (u32(row.byte[8]) << 9);
}
// P-box function 0 register 0x9C.
u32 PackPboxF0Reg9C(u32 old, u8 cpuModel, u8 g, const ClockRatioRow& row);
// P-box function 2 register 0x5C (only when F is non-zero): p0-p3, 7 bits each.
constexpr u32 PackPboxF2Reg5C(u32 old, const LinkParameters& p) {
  return (old & 0x80808080u) | u32(p.value[0] & 0x7F) | (u32(p.value[1] & 0x7F) << 8) |
         (u32(p.value[2] & 0x7F) << 16) | (u32(p.value[3] & 0x7F) << 24);
}
// P-box function 2 register 0x60: bits 21-16 by E and model, 28 = F non-zero, 27-24 = F.
u32 PackPboxF2Reg60(u32 old, u8 cpuModel, const LinkParameters& p);
// IOH link unit register 0x8B4, last write of the sequence.
u32 PackIohReg8B4(u32 old, u8 cpuModel, const LinkParameters& p);

// Register 0x8C4 absent-link mask of one CPU (P-box bits), after the
// model-14 rule of byte 0x032.
u8 AbsentPboxMask(u8 mask, u8 cpuModel, u8 rule);

// ----------------------------------------------------- register steps
constexpr u8 RETRAIN_KEEP_VALUE = 0xFF;   // leaves P-box 0x6C bit 1 alone

// Starts a retrain: P-box 0x6C bit 0 (self-clearing) and bit 1 = value bit 0.
void StartCpuLinkRetrain(u8 socket, u8 pbox, u8 value);
// Retrain and wait (6 x 100 us) for P-box 0x80 to report it done; clears bit 1.
void RetrainCpuLink(u8 socket, u8 pbox, u8 value);

void SelectLinkSpeed(HostParm& block, const SocketData& sd);
// Fatal (QpiLinks 1418) when the table has no entry.
LinkParameters LookupLinkParameters(const HostParm& block, u8 id, u8 type, u8 key, u8 portField);
void ProgramCpuLinkElectrical(HostParm& block, const SocketData& sd, u8 socket, u8 link, u8 pbox,
                              const LinkParameters& p);
void ProgramIohLinkElectrical(const HostParm& block, u8 ioh, u8 link, const LinkParameters& p);

// Bus that reaches IOH i during the link steps: the bus split's base in
// paths 8 and 4, the boot decoders' bus in the full pass.
u8 LinkStepIohBus(const HostParm& block, u8 ioh);

// ------------------------------------------------- register access
// P-box b of a CPU: function 0 at 0xA000 + 0x800 b, function 1 +0x100, 2 +0x200.
constexpr u16 PboxRegister(u8 pbox, u8 function, u8 reg) { return u16(0xA000 + 0x800 * pbox + 0x100 * function + reg); }
constexpr u16 BBOX0_LINK_HOLD = 0x2094;   // bit 0 held while a link is programmed (model 15)
// IOH link unit j: device 13 function j, extended registers 0x800-0xFFF.
constexpr u8 IOH_LINK_UNIT_DEVICE = 13;

inline u32 CpuRead(u8 socket, u16 offset) { return CsrRead32(socket, 0, 0, offset); }
inline void CpuWrite(u8 socket, u16 offset, u32 value) { CsrWrite32(socket, 0, 0, offset, value); }
// Both modify forms replace the bits of mask by the same bits of value.
inline void CpuModify(u8 socket, u16 offset, u32 mask, u32 value) { CsrModify32(socket, 0, 0, offset, mask, value); }
inline u32 IohRead(u8 bus, u8 dev, u8 fn, u16 reg) { return PciCfgRead32(PciAddress(bus, dev, fn, reg)); }
inline void IohWrite(u8 bus, u8 dev, u8 fn, u16 reg, u32 value) { PciCfgWrite32(PciAddress(bus, dev, fn, reg), value); }
inline void IohModify(u8 bus, u8 dev, u8 fn, u16 reg, u32 mask, u32 value) {
  PciCfgModify32(PciAddress(bus, dev, fn, reg), mask, value);
}

}  // namespace sillet
