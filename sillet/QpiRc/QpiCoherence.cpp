// Coherence options of the full pass: every present CPU learns which agents
// take part (participant lists and counts) and gets the coherence control
// options of the block; every present IOH gets its fixed option settings.
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiStage.h"
#include "frame/Progress.h"
#include "frame/Registers.h"

namespace sillet {

namespace {

// Minor codes passed with CP_COHERENCE to QpiCheckpoint: 1 before each CPU is programmed, 2 before
// each IOH.
constexpr u8 kCheckpointCpu = 1;
constexpr u8 kCheckpointIoh = 2;

// CPU uncore registers (16-bit offsets).
constexpr u16 kAgentCounts = 0xE8;           // 11-6 CPUs - 1, 17-12 / 23-18 / 29-24 IOHs
constexpr u16 kPeerCpuList = 0xC4;           // node bits of the other CPUs' U-boxes
constexpr u16 kLegacyIohList = 0xC8;
// All three lists receive the same mask of every valid IOH's wire node bit.
constexpr u16 kIohLists[3] = {0xCC, 0xD0, 0xD4};
constexpr u16 kCombinedList = 0xD8;          // model 15: 0xC4 | 0xC8
constexpr u16 kCoherenceControl = 0x40FC;    // written whole
// Two copies of each option register; only bit 0 of each copy is changed, A from option byte 0x024
// and B from 0x026.
constexpr u16 kSystemOptionA[2] = {0x1050, 0x1850};
constexpr u16 kSystemOptionB[2] = {0x1054, 0x1854};
constexpr u16 kPboxFunction2 = 0x200;
constexpr u16 kPboxOptionRegister = 0x68;    // function 2, bits 3-0

// HostParm coherence option bytes 0x01B-0x027, by index into CoherenceOptions.
constexpr u8 Opt(u16 offset) { return u8(offset - 0x01B); }
// IOH option bytes 0x028-0x02B.
constexpr u8 IohOpt(u16 offset) { return u8(offset - 0x028); }

// Resets both counts, then counts the CPU and IOH records whose node is valid.
u8 CountValid(const SocketData& sd, u8& cpus, u8& iohs) {
  cpus = iohs = 0;
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) cpus += sd.cpu[s].node.Valid() ? 1 : 0;
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) iohs += sd.ioh[i].node.Valid() ? 1 : 0;
  return cpus;
}

// 0x40FC from the option bytes.
u32 CoherenceControlValue(const HostParm& block) {
  const u8* o = block.CoherenceOptions;
  // Bit 0 is set when option 0x01B is nonzero. For example, 0x01B = 1, 0x01C = 2, 0x01D = 0, bytes
  // 0x01E-0x022 zero and 0x023 = 1 give 1 | 2 | 0x80 = 0x83.
  u32 v = o[Opt(0x01B)] != 0 ? 1u : 0u;
  // Byte 0x01D matters only when 0x01C is 2; then bit 1 is set when 0x01D is zero, otherwise when
  // 0x01C itself is zero.
  const bool bit1 = o[Opt(0x01C)] == 2 ? o[Opt(0x01D)] == 0 : o[Opt(0x01C)] == 0;
  v |= (bit1 ? 1u : 0u) << 1;
  for (u8 b = 0; b < 5; b++) v |= (o[Opt(0x01E) + b] != 0 ? 1u : 0u) << (2 + b);
  // Byte 0x023 enters unmasked from bit 7. On BMP_MODEL, ProgramCoherenceOptions first reduces it
  // to 0, 1 or 3.
  v |= u32(o[Opt(0x023)]) << 7;
  return v;
}

void ProgramCpuOptions(const HostParm& block, const SocketData& sd, u8 j, u8 cpus, u8 iohs) {
  const bool model15 = block.CpuModel == WSM_EX_MODEL;
  // cpus - 1 goes to bits 11-6 and the IOH count to bits 17-12, 23-18 and 29-24. cpus is at least
  // 1 here, because this runs only for a valid CPU. For example, 2 CPUs and 1 IOH give 0x40 |
  // 0x1000 | 0x40000 | 0x1000000 = 0x01041040.
  u32 counts = u32(cpus - 1) << 6 | u32(iohs) << 12 | u32(iohs) << 18 | u32(iohs) << 24;
  // Model 15 also puts the plain CPU count in bits 5-0 and widens the write mask to bits 29-0.
  // Other models keep bits 5-0.
  if (model15) counts |= cpus;
  CsrModify32(j, 0, 0, kAgentCounts, model15 ? FieldMask(29, 0) : FieldMask(29, 6), counts);

  u32 peerCpus = 0, iohBits = 0;
  // Bit s's U-box wire node id for each other valid CPU; socket j itself is left out.
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++)
    if (sd.cpu[s].node.Valid() && s != j) peerCpus |= 1u << WireNodeId(s, CPU_AID_UBOX);
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++)
    if (sd.ioh[i].node.Valid()) iohBits |= 1u << WireNodeId(i, IOH_AID);
  // One bit only, for the legacy IOH's wire node id; iohBits holds all valid IOHs.
  const u32 legacyIoh = 1u << WireNodeId(block.LiohSocId, IOH_AID);
  CsrWrite32(j, 0, 0, kPeerCpuList, peerCpus);
  CsrWrite32(j, 0, 0, kLegacyIohList, legacyIoh);
  for (u16 reg : kIohLists) CsrWrite32(j, 0, 0, reg, iohBits);
  if (model15) CsrWrite32(j, 0, 0, kCombinedList, peerCpus | legacyIoh);

  CsrWrite32(j, 0, 0, kCoherenceControl, CoherenceControlValue(block));
  const u8* o = block.CoherenceOptions;
  for (u16 reg : kSystemOptionA) CsrModify32(j, 0, 0, reg, 1u, o[Opt(0x024)] != 0 ? 1u : 0u);
  for (u16 reg : kSystemOptionB) CsrModify32(j, 0, 0, reg, 1u, o[Opt(0x026)] != 0 ? 1u : 0u);
  // Option 0x027 sets or clears all of bits 3-0 of function-2 register 0x68 in the P-box of each
  // of the CPU's links.
  const u32 pboxBits = o[Opt(0x027)] != 0 ? 0xFu : 0u;
  for (u8 b = 0; b < QPI_CPU_LINKS; b++)
    CsrModify32(j, 0, 0, u16(PboxBlock(b) + kPboxFunction2 + kPboxOptionRegister), 0xFu, pboxBits);
}

// Fixed settings through PCI config on the IOH's bus. The legacy IOH skips bit 27 of device 13
// function 7 register 0x3B8, and bits 13-8 of 0xE0 are cleared only on it.
void ProgramIohOptions(const HostParm& block, u8 i, u8 iohs) {
  const u8 bus = block.IohResource[i].BusBase;
  const bool legacy = i == block.LiohSocId;
  PciCfgModify32(PciAddress(bus, 16, 1, 0x50), 0x7u, 0x5);
  PciCfgModify32(PciAddress(bus, 16, 1, 0x4C), 0x5, 0x5);
  if (!legacy) PciCfgModify32(PciAddress(bus, 13, 7, 0x3B8), 1u << 27, 1u << 27);
  PciCfgWrite32(PciAddress(bus, 16, 1, 0x60), 0xFFF0F0);
  if (block.CpuModel == WSM_EX_MODEL) PciCfgModify32(PciAddress(bus, 16, 1, 0x64), 0xFFFFu, 0x80);

  u32 set = 0;
  if (block.IohOptions[IohOpt(0x02A)] == 1) set |= 1u << 1;
  if (block.IohOptions[IohOpt(0x02B)] == 1) set |= 1u << 0;
  // Bits 13-8 join the mask only for the legacy IOH, so they are cleared there and kept elsewhere.
  // Bits 1-0 come from options 0x02A and 0x02B.
  PciCfgModify32(PciAddress(bus, 17, 1, 0xE0), (legacy ? FieldMask(13, 8) : 0u) | FieldMask(1, 0), set);

  PciCfgModify32(PciAddress(bus, 20, 0, 0x98), 0x21F8u, 0x2160);
  PciCfgModify32(PciAddress(bus, 16, 0, 0x5C), 1u, 0);
  PciCfgModify32(PciAddress(bus, 17, 0, 0x5C), 1u, 0);
  const u64 byte30D = PciAddress(bus, 13, 7, 0x30D);
  // Byte read-modify-write that sets bit 2 and keeps the other seven bits.
  PciCfgWrite8(byte30D, u8(PciCfgRead8(byte30D) | 0x4));
  for (u8 fn = 0; fn < 2; fn++) PciCfgModify32(PciAddress(bus, 13, fn, 0xFD0), 0xFFu, 0x07);
  PciCfgModify32(PciAddress(bus, 20, 2, 0x80), 0x330u, 0);

  const bool option = block.IohOptions[IohOpt(0x028)] == 1;
  for (u8 j = 0; j < QPI_BXB_PORTS; j++) {
    PciCfgWrite32(PciAddress(bus, 20, 2, u16(0x204 + 0x80 * j)), option ? 0x1FF7u : 0u);
    PciCfgWrite32(PciAddress(bus, 20, 2, u16(0x234 + 0x80 * j)), option ? 0xEFF1Fu : 0u);
  }
  // 0xEFA1F is a subset of 0xEFF1F. With the option on, this loop changes nothing; with it off,
  // the register ends at 0xEFA1F instead of 0.
  for (u8 j = 0; j < QPI_BXB_PORTS; j++) PciCfgModify32(PciAddress(bus, 20, 2, u16(0x234 + 0x80 * j)), 0xEFA1F, 0xEFA1F);

  for (u8 fn = 0; fn < 2; fn++) {
    // Bits 28, 27, 24 and 23 of 0xF94 are set only when more than one IOH is present.
    if (iohs > 1) PciCfgModify32(PciAddress(bus, 13, fn, 0xF94), 0x19800000, 0x19800000);
    PciCfgModify32(PciAddress(bus, 13, fn, 0xF90), 1u << 14, 1u << 14);
    PciCfgModify32(PciAddress(bus, 13, fn, 0xFF4), 1u << 3, 1u << 3);
  }
}

}  // namespace

void ProgramCoherenceOptions(HostParm& block, const SocketData& sd) {
  // The block itself is changed, so the reduced value stays for later readers of CoherenceOptions.
  u8& option23 = block.CoherenceOptions[Opt(0x023)];
  if (block.CpuModel == BMP_MODEL && (option23 == 2 || option23 > 3)) option23 = 0;

  u8 cpus, iohs;
  // Both counts are taken once, before any socket is programmed, and shared by every CPU and IOH
  // step.
  CountValid(sd, cpus, iohs);
  for (u8 j = 0; j < MAX_CPU_SOCKETS; j++) {
    if (!sd.cpu[j].node.Valid()) continue;
    // The progress mask holds this socket's bit only.
    QpiCheckpoint(block, u8(1u << j), PROGRESS_TYPE_CPU, PROGRESS_KEEP, CP_COHERENCE, kCheckpointCpu);
    ProgramCpuOptions(block, sd, j, cpus, iohs);
  }
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!sd.ioh[i].node.Valid()) continue;
    QpiCheckpoint(block, u8(1u << i), PROGRESS_TYPE_IOH, PROGRESS_KEEP, CP_COHERENCE, kCheckpointIoh);
    ProgramIohOptions(block, i, iohs);
  }
}

}  // namespace sillet
