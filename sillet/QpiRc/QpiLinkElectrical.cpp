// Electrical parameters of one CPU link (its P-box) and of one IOH link
// (its link unit), from the board tables for the speed being strapped.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiLinkSteps.h"
#include "QpiRc/QpiStage.h"

namespace sillet {

namespace {

constexpr u32 bit(u32 n) { return 1u << n; }
constexpr u32 field(u32 value, u32 low, u32 width) { return (value & ((1u << width) - 1)) << low; }
constexpr u32 mask(u32 high, u32 low) { return ((high == 31 ? 0u : (1u << (high + 1))) - (1u << low)); }

}  // namespace

// --------------------------------------------------------- the steps

// Paths 8 and 4 split the buses before their link step; the full pass checks
// the links while the boot decoders are still in force.
u8 LinkStepIohBus(const HostParm& block, u8 ioh) {
  if (block.BootPath == QPI_PATH_FULL) return IohBootBus(ioh, block.LiohSocId);
  return block.IohResource[ioh & 3].BusBase;
}

LinkParameters LookupLinkParameters(const HostParm& block, u8 id, u8 type, u8 key, u8 portField) {
  LinkParameters p{};
  if (!FindLinkParameters(LinkParameterTable.byte, LINK_TABLE_SIZE, block.CpuModel, id, type, key,
                          block.LinkSpeedOption, p)) {
    QpiCheckpoint(block, u8(1u << (id & 7)), type, portField, CP_STOP_LINKS, 4);
    QPI_FAIL(QPI_SRC_LINKS, 1418);
  }
  return p;
}

void ProgramCpuLinkElectrical(HostParm& block, const SocketData& sd, u8 s, u8 link, u8 b, const LinkParameters& p) {
  const bool model15 = block.CpuModel == WSM_EX_MODEL;
  const u8 linkBit = u8(1u << link);
  // 1-3: control, equalisation and peer-type settings.
  CpuModify(s, PboxRegister(b, 0, 0x6C), bit(23) | bit(22) | bit(21) | bit(13) | bit(7) | bit(5) | bit(1),
            bit(23) | bit(21) | bit(13) | bit(7) | bit(5) | bit(1) | field(block.LinkOption38, 22, 1));
  CpuModify(s, PboxRegister(b, 0, 0xA4), 0x3FFCFFu, 0x3FD4C3u);
  const bool cpuPeer = sd.cpu[s].link[link].PeerType() == SOCKET_TYPE_CPU;
  CpuModify(s, PboxRegister(b, 0, 0x94), mask(3, 0) | mask(19, 16), (cpuPeer ? 7u : 9u) | field(2, 16, 4));
  CpuModify(s, PboxRegister(b, 0, 0x98), mask(3, 0), cpuPeer ? 6u : 8u);

  // 4: target ratio.
  const u8 code = block.LinkSpeedOption;
  if (code >= LINK_SPEED_CODES) {
    QpiCheckpoint(block, u8(1u << s), SOCKET_TYPE_CPU, linkBit, CP_STOP_LINKS, 1);
    QPI_FAIL(QPI_SRC_LINKS, 1559);
  }
  const u8 ratio = LinkRatioOfCode(code);
  CpuModify(s, PboxRegister(b, 0, 0x54), mask(6, 0), ratio);

  // 5: the clock ratio x from the fraction in force and the ratio in effect.
  const u32 reg64 = CpuRead(s, PboxRegister(b, 2, 0x64));
  const u32 x = ClockRatioX(reg64, CpuRead(s, PboxRegister(b, 0, 0x50)) & 0x7F);
  const ClockRatioRow* row = FindClockRatioRow(x, code);
  if (!row) {
    QpiCheckpoint(block, u8(1u << s), SOCKET_TYPE_CPU, linkBit, CP_STOP_LINKS, 3);
    QPI_FAIL(QPI_SRC_LINKS, 1596);
  }
  block.LinkField = u8(x);

  // 6-8: fraction for the new ratio, clocking and receiver settings.
  CpuWrite(s, PboxRegister(b, 2, 0x64), PackPboxClockRatio(reg64, block.CpuModel, b, x, ratio, *row));
  CpuModify(s, PboxRegister(b, 2, 0xC8), mask(12, 0), 3);
  CpuWrite(s, PboxRegister(b, 2, 0x94), PackPboxF2Reg94(CpuRead(s, PboxRegister(b, 2, 0x94)), *row));
  CpuWrite(s, PboxRegister(b, 0, 0x9C), PackPboxF0Reg9C(CpuRead(s, PboxRegister(b, 0, 0x9C)), block.CpuModel, p.g, *row));

  // 9-10: board values.
  if (p.f != 0) CpuWrite(s, PboxRegister(b, 2, 0x5C), PackPboxF2Reg5C(CpuRead(s, PboxRegister(b, 2, 0x5C)), p));
  const u32 reg60 = CpuRead(s, PboxRegister(b, 2, 0x60));
  if (model15) CpuModify(s, PboxRegister(b, 1, 0xC4), 0xFFFFE000u, 0x6CF4E000u);
  CpuWrite(s, PboxRegister(b, 2, 0x60), PackPboxF2Reg60(reg60, block.CpuModel, p));
}

void ProgramIohLinkElectrical(const HostParm& block, u8 ioh, u8 j, const LinkParameters& p) {
  const u8 bus = LinkStepIohBus(block, ioh), dev = IOH_LINK_UNIT_DEVICE;
  IohModify(bus, dev, j, 0x82C, bit(22) | 0xA020A0u, 0xA020A0u | field(block.LinkOption38, 22, 1));
  IohModify(bus, dev, j, 0x8A0, 0xFF00FFu, 0x200FFu);
  IohModify(bus, dev, j, 0x8B4, 0x1000Fu, 4);
  IohModify(bus, dev, j, 0x8AC, 0xFF0001u, 0x200001u);
  IohModify(bus, dev, j, 0x8B4, bit(6), bit(6));
  IohModify(bus, dev, j, 0xA00, mask(22, 21), 0);
  IohModify(bus, dev, j, 0x840, bit(1), bit(1));
  IohModify(bus, dev, j, 0x8A0, 0xFF00FFu, 0x300FFu);
  IohModify(bus, dev, j, 0x8B4, mask(3, 0), bit(3));
  IohModify(bus, dev, j, 0x864, 0x3FFCFFu, 0x3FD4C3u);
  IohModify(bus, dev, j, 0x854, 0xF000Fu, 0x20009u);
  IohModify(bus, dev, j, 0x8A0, 0xFF0000u, 0x50000u);
  IohWrite(bus, dev, j, 0x8B4, PackIohReg8B4(IohRead(bus, dev, j, 0x8B4), block.CpuModel, p));
}

}  // namespace sillet
