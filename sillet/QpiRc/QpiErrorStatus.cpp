// Error status collection, the last step of the full pass: every present
// CPU's and IOH's error and status registers are copied into their HostParm
// records, then each is cleared, written back with the value read (status
// registers whose bits clear when written with 1) or left alone. Last, the
// memory branch registers of every socket that answers are copied (read
// only).
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiStage.h"
#include "frame/Registers.h"

namespace sillet {

namespace {

enum class After : u8 { Clear, WriteBack, Leave };

// Slice c's register block (slices 8 and 9 sit ten devices higher).
constexpr u16 SliceBlock(u8 c) { return u16(0x4000 + 0x800 * (c < 8 ? c : c + 10)); }
constexpr u8 kSliceErrors[3] = {0x68, 0x6C, 0x70};
constexpr u16 kSystemErrors[4] = {0x1058, 0x105C, 0x1858, 0x185C};
constexpr u16 kBbox0Error = 0x205C, kBbox1Error = 0x305C;
constexpr u16 kPortStatus = 0x8C, kPortError = 0x94;
constexpr u16 kPboxLinkStatus = 0x80, kPboxError = 0x90;
constexpr u16 kPboxFunction2Status = 0x200 + 0x68;
constexpr u32 kPboxStatusField = 0xF0000;
// Router port 0's status register, listed a second time among the last
// group: its value and handling are those of the port step.
constexpr u16 kPort0Status = 0x8000 + kPortStatus;
constexpr u16 kMiscErrors[7] = {0x6044, 0x6048, 0x604C, 0x6050, 0x6054, 0x8088, kPort0Status};
constexpr After kMiscAfter[7] = {After::Clear, After::Clear, After::Clear, After::Clear,
                                 After::WriteBack, After::Clear, After::Clear};

// Memory branch k: box type 6, instance k.
constexpr u16 kBranchRegisters[17] = {0x2844, 0x2890, 0x2884, 0x2880, 0x2A58, 0x2CFC, 0x2CE4, 0x28A8, 0x2A50,
                                      0x2A54, 0x2A5C, 0x2A60, 0x2A64, 0x2C94, 0x2C98, 0x2C9C, 0x2CA0};
constexpr u16 kBranchErrors[2][2] = {{0xC090, 0xC268}, {0xC890, 0xCA68}};
constexpr u16 kBranchGate = 0x8C4;   // bit 16 + k set: branch k's pair is not read

// IOH link group j: device 20 function 2, + 0x80 x j.
constexpr u16 kIohLinkRegisters[5] = {0x200, 0x208, 0x20C, 0x210, 0x214};
constexpr u16 kIohLinkErrors[13] = {0x230, 0x238, 0x23C, 0x240, 0x244, 0x248, 0x24C,
                                    0x250, 0x254, 0x258, 0x25C, 0x260, 0x264};

u32 Take(u8 socket, u16 offset, After after) {
  const u32 v = CsrRead32(socket, 0, 0, offset);
  if (after == After::Clear) CsrWrite32(socket, 0, 0, offset, 0);
  if (after == After::WriteBack) CsrWrite32(socket, 0, 0, offset, v);
  return v;
}

void CollectCpu(CpuTopologyRecord& rec, u8 s, u8 cpuModel) {
  const u8 slices = cpuModel == BMP_MODEL ? 8 : 10;
  for (u8 c = 0; c < slices; c++)
    for (u8 r = 0; r < 3; r++) rec.SliceErrors[c][r] = Take(s, u16(SliceBlock(c) + kSliceErrors[r]), After::Clear);
  for (u8 r = 0; r < 4; r++) rec.SystemErrors[r] = Take(s, kSystemErrors[r], After::Clear);
  rec.Bbox0Error = Take(s, kBbox0Error, After::Clear);
  rec.Bbox1Error = Take(s, kBbox1Error, After::Clear);
  for (u8 p = 0; p < QPI_RBOX_PORTS; p++) {
    rec.PortErrors[p][0] = Take(s, u16(RouterPortBlock(p) + kPortStatus), After::WriteBack);
    rec.PortErrors[p][1] = Take(s, u16(RouterPortBlock(p) + kPortError), After::Clear);
  }
  for (u8 b = 0; b < QPI_CPU_LINKS; b++) {
    rec.PboxErrors[b][0] = Take(s, u16(PboxBlock(b) + kPboxLinkStatus), After::Leave);
    rec.PboxErrors[b][1] = Take(s, u16(PboxBlock(b) + kPboxError), After::WriteBack);
    rec.PboxErrors[b][2] = Take(s, u16(PboxBlock(b) + kPboxFunction2Status), After::WriteBack) & kPboxStatusField;
  }
  for (u8 r = 0; r < 7; r++) {
    if (kMiscErrors[r] == kPort0Status) {
      // Read once: a second read would find the bits the port step has
      // just cleared. The listed clear still follows.
      rec.MiscErrors[r] = rec.PortErrors[0][0];
      CsrWrite32(s, 0, 0, kPort0Status, 0);
      continue;
    }
    rec.MiscErrors[r] = Take(s, kMiscErrors[r], kMiscAfter[r]);
  }
}

void CollectIoh(IohResourceRecord& rec) {
  const u8 bus = rec.BusBase;
  for (u8 j = 0; j < QPI_BXB_PORTS; j++) {
    const u16 group = u16(0x80 * j);
    for (u8 r = 0; r < 5; r++) {
      const u64 a = PciAddress(bus, 20, 2, u16(kIohLinkRegisters[r] + group));
      const u32 v = PciCfgRead32(a);
      rec.LinkRegisters[j][r] = u16(v);
      if (r == 0) PciCfgWrite32(a, v);
    }
    for (u8 r = 0; r < 13; r++) {
      const u64 a = PciAddress(bus, 20, 2, u16(kIohLinkErrors[r] + group));
      rec.LinkErrors[j][r] = PciCfgRead32(a);
      if (r == 0) PciCfgWrite32(a, rec.LinkErrors[j][r]);
    }
  }
}

void CollectBranches(CpuTopologyRecord& rec, u16 s) {
  const u32 gate = CsrRead32(s, 0, 0, kBranchGate);
  for (u8 k = 0; k < 2; k++) {
    for (u8 r = 0; r < 17; r++) rec.BranchRegisters[k][r] = CsrRead32(s, BOX_TWO_DEVICES, k, kBranchRegisters[r]);
    if (gate & (1u << (16 + k))) continue;
    for (u8 r = 0; r < 2; r++) rec.BranchErrors[k][r] = CsrRead32(s, 0, 0, kBranchErrors[k][r]);
  }
}

}  // namespace

void CollectErrorStatus(HostParm& block, const SocketData& sd) {
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++)
    if (sd.cpu[s].node.Valid()) CollectCpu(block.CpuTopology[s], s, block.CpuModel);
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++)
    if (sd.ioh[i].node.Valid()) CollectIoh(block.IohResource[i]);

  u16 list[MAX_CPU_SOCKETS];
  u32 count = 0;
  GetSystemCpuSocketList(list, &count);
  for (u32 n = 0; n < count; n++) CollectBranches(block.CpuTopology[list[n] & 3], list[n]);
}

}  // namespace sillet
