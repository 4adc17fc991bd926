// The target lists of the CPUs' IOL entries, built from the present IOHs'
// ranges after the split. Pure; the granularity checks stop the stage.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiSad.h"
#include "QpiRc/QpiStage.h"

namespace sillet {

namespace {

using UINT32 = u32;

// `count` slots from `first` point at `nodeId`.
u32 FillSlots(u32 list, u32 first, u32 count, u8 nodeId) {
  // Slots from 8 up are dropped, so a range reaching past the eighth slot is cut off; a count of 0
  // leaves the list unchanged. Example: first 2, count 3 sets slots 2, 3 and 4.
  for (u32 k = first; k < first + count && k < SAD_SLOTS; k++) list = SetSadSlot(list, u8(k), nodeId);
  return list;
}

u32 BusSlots(u32 list, const IohResourceRecord& r, u8 nodeId) {
  const u32 CfgBase = r.BusBase;
  // A limit of 247 counts as 255 so the last range ends at bus 256. Example: base 128, limit 247
  // gives end 256, slots 4 to 7.
  const u32 CfgLimit = u32(r.BusLimit == SAD_BUS_LAST ? 255 : r.BusLimit) + 1;
  QPI_ASSERT((CfgBase % SAD_BUS_GRANTY) == 0, QPI_SRC_MAIN, 2695);
  QPI_ASSERT((CfgLimit % SAD_BUS_GRANTY) == 0, QPI_SRC_MAIN, 2696);
  return FillSlots(list, CfgBase / SAD_BUS_GRANTY, (CfgLimit - CfgBase) / SAD_BUS_GRANTY, nodeId);
}

}  // namespace

// Starts with the legacy IOH in every slot; present IOHs then overwrite their own slots in index
// order, so a later IOH wins an overlap.
u32 BusTargetList(const HostParm& block, const SocketData& sd) {
  u32 list = UniformSadList(IohNodeId(block.LiohSocId));
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++)
    if (sd.ioh[i].node.Valid()) list = BusSlots(list, block.IohResource[i], IohNodeId(i));
  return list;
}

void BuildSadTargetLists(const HostParm& block, const SocketData& sd, SadTargetLists& lists) {
  // Slots that no IOH range covers keep pointing at the legacy IOH.
  for (u32& list : lists.list) list = UniformSadList(IohNodeId(block.LiohSocId));
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!sd.ioh[i].node.Valid()) continue;
    const IohResourceRecord& r = block.IohResource[i];
    const u8 nid = IohNodeId(i);
    lists.list[IOL_ENTRY_BUS] = BusSlots(lists.list[IOL_ENTRY_BUS], r, nid);

    // Limits are inclusive; adding 1 gives exclusive ends for the granularity checks and slot
    // counts.
    const u32 IohCfgBase = r.ConfigBase, IohCfgLimit = r.ConfigLimit + 1;
    const u32 IoApicBase = r.IoApicBase, IoApicLimit = u32(r.IoApicLimit) + 1;
    const u32 LegIoBase = r.LegacyIoBase, LegIoLimit = u32(r.LegacyIoLimit) + 1;
    QPI_ASSERT((IohCfgBase % SAD_IOHCFG_GRANTY) == 0, QPI_SRC_MAIN, 2697);
    QPI_ASSERT((IohCfgLimit % SAD_IOHCFG_GRANTY) == 0, QPI_SRC_MAIN, 2698);
    QPI_ASSERT((IoApicBase % SAD_IOAPIC_GRANTY) == 0, QPI_SRC_MAIN, 2699);
    QPI_ASSERT((IoApicLimit % SAD_IOAPIC_GRANTY) == 0, QPI_SRC_MAIN, 2700);
    QPI_ASSERT((LegIoBase % SAD_LEG_IO_GRANTY) == 0, QPI_SRC_MAIN, 2701);
    QPI_ASSERT((LegIoLimit % SAD_LEG_IO_GRANTY) == 0, QPI_SRC_MAIN, 2702);
    // The slot comes from address bits 23-21. Example: base 0xFD400000, limit 0xFD5FFFFF gives
    // slot 2, count 1.
    lists.list[IOL_ENTRY_IOH_CFG] = FillSlots(lists.list[IOL_ENTRY_IOH_CFG], (IohCfgBase >> 21) & 7,
                                              (IohCfgLimit - IohCfgBase) / SAD_IOHCFG_GRANTY, nid);
    // The slot index is base divided by the granularity; FillSlots ignores indices of 8 and above.
    lists.list[IOL_ENTRY_IOAPIC] = FillSlots(lists.list[IOL_ENTRY_IOAPIC], IoApicBase / SAD_IOAPIC_GRANTY,
                                             (IoApicLimit - IoApicBase) / SAD_IOAPIC_GRANTY, nid);
    lists.list[IOL_ENTRY_LEGACY_IO] = FillSlots(lists.list[IOL_ENTRY_LEGACY_IO], LegIoBase / SAD_LEG_IO_GRANTY,
                                                (LegIoLimit - LegIoBase) / SAD_LEG_IO_GRANTY, nid);
  }
  // MMIO-low after the others: 256 MB granules into the list below or from 2 GB.
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (!sd.ioh[i].node.Valid()) continue;
    const IohResourceRecord& r = block.IohResource[i];
    const u64 MmiolBase = r.MmioLowBase;
    // The top limit stands for 4 GB; the u64 sum keeps the end from wrapping. Example: base
    // 0xC0000000 fills slots 4 to 7 of the list from 2 GB.
    const u64 MmiolLimit = (r.MmioLowLimit == SAD_MMIOL_END ? 0xFFFFFFFFull : r.MmioLowLimit) + 1ull;
    // Only the low 32 bits are checked, so the 4 GB end passes as 0.
    QPI_ASSERT(((UINT32)MmiolBase % SAD_MMIOL_GRANTY) == 0, QPI_SRC_MAIN, 2782);
    QPI_ASSERT(((UINT32)MmiolLimit % SAD_MMIOL_GRANTY) == 0, QPI_SRC_MAIN, 2783);
    for (u64 address = MmiolBase; address < MmiolLimit; address += SAD_MMIOL_GRANTY) {
      // Bit 31 picks the list and bits 30-28 the slot within it.
      u32& list = lists.list[(address & SAD_2GB) ? IOL_ENTRY_MMIOL_HIGH : IOL_ENTRY_MMIOL_LOW];
      list = SetSadSlot(list, u8((address >> 28) & 7), IohNodeId(i));
    }
  }
  // CPU list: the SBSP everywhere, then each present CPU in its own slot.
  u32 cpus = UniformSadList(CpuNodeId(block.SbspId));
  // The slot index is the socket number; slots of absent sockets keep the SBSP's node id.
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++)
    if (sd.cpu[s].node.Valid()) cpus = SetSadSlot(cpus, s, CpuNodeId(s));
  lists.list[IOL_ENTRY_CPU] = cpus;
}

}  // namespace sillet
