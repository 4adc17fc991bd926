// The split of buses, legacy I/O, IOH configuration space, IOAPIC space,
// MMIO-low and MMIO-high among the IOHs by their weights. Pure arithmetic
// over HostParm and SocketData; no register access.
#include "QpiRc/QpiSad.h"
#include "QpiRc/QpiStage.h"

namespace sillet {

namespace {

// Each of these resources is cut into eight slots that the IOHs share.
constexpr u8 kIohSlots = 8;   // bus, legacy I/O, IOH configuration, IOAPIC
// Every counted IOH gets two IOAPIC granules, whatever its weight.
constexpr u8 kIoApicShare = 2;
constexpr u32 kBusSlotSize = SAD_BUS_GRANTY;
constexpr u64 kMmiohUnit = 1ull << 32;    // byte 0x004: 4 GB units
constexpr u64 kMmiohSizeUnit = 1ull << 31;  // byte 0x008: 2 GB units

u8 PresentIohMask(const SocketData& sd) {
  u8 mask = 0;
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++)
    if (sd.ioh[i].node.Valid()) mask |= u8(1u << i);
  return mask;
}

// Present or reserved IOHs among positions 0-3.
u8 SplitIohMask(const HostParm& block, const SocketData& sd) {
  // Only bits 0-3 are kept here, while CountSplitIohs counts the set bits of the union across all
  // eight bits.
  return u8((PresentIohMask(sd) | block.ReservedIohSockets) & 0xF);
}

struct Shares {
  u8 bus[MAX_IOH_SOCKETS];
  u8 legacyIo[MAX_IOH_SOCKETS];
  u8 mmioLow[MAX_IOH_SOCKETS];
  u8 iohCfg[MAX_IOH_SOCKETS];
};

// Weighted share of `slots` for every counted IOH, then the remainder
// handed out one each from IOH 0 upward, counted or not.
void Distribute(const u8 (&weight)[MAX_IOH_SOCKETS], u8 mask, u8 n, u32 slots, u8 (&share)[MAX_IOH_SOCKETS]) {
  // The sum covers all four weights; after NormaliseWeights the uncounted ones are zero. A zero
  // sum leaves every share at 0 and also avoids the division.
  u32 sum = 0;
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) sum += weight[i];
  u32 remainder = 0;
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    share[i] = 0;
    if (!(mask & (1u << i)) || sum == 0) continue;
    // Example: weights {1,1,1,0}, mask 0b0111, n=3, slots 8 gives sum 3, 8/3=2 and (8%3)/3=0, so
    // shares are 2,2,2. The loop below then adds (8%3)%3=2 to IOH 0 and IOH 1, giving 3,3,2.
    share[i] = u8(weight[i] * (slots / sum) + (slots % sum) / n);
  }
  if (sum != 0) remainder = (slots % sum) % n;
  for (u8 i = 0; i < MAX_IOH_SOCKETS && remainder > 0; i++, remainder--) share[i]++;
}

// Step 1: weights of counted IOHs raised to 1, the others cleared.
void NormaliseWeights(HostParm& block, u8 mask) {
  // All three weight arrays get the same treatment. Only one warning is logged, however many
  // weights were raised.
  bool raised = false;
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    u8* weights[3] = {&block.IohWeightA[i], &block.IohWeightB[i], &block.IohWeightC[i]};
    for (u8* w : weights) {
      if (!(mask & (1u << i))) {
        *w = 0;
      } else if (*w == 0) {
        *w = 1;
        raised = true;
      }
    }
  }
  if (raised) QpiLogWarning(block, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_WEIGHTS_RAISED);
}

u32 WeightSum(const u8 (&weight)[MAX_IOH_SOCKETS]) {
  u32 sum = 0;
  for (u8 w : weight) sum += w;
  return sum;
}

// The order ranges are handed out in: the legacy IOH, then the other
// counted IOHs by index. Returns how many.
u8 AssignOrder(const HostParm& block, u8 mask, u8 (&order)[MAX_IOH_SOCKETS]) {
  // Example: lioh 2 with mask 0b0111 gives order 2,0,1 and count 3. If the legacy IOH is not
  // counted, it gets no place in the order.
  u8 count = 0;
  const u8 lioh = block.LiohSocId & 3;
  if (mask & (1u << lioh)) order[count++] = lioh;
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++)
    if (i != lioh && (mask & (1u << i))) order[count++] = i;
  return count;
}

void AssignBuses(HostParm& block, u8 mask, const u8 (&busShare)[MAX_IOH_SOCKETS]) {
  u8 order[MAX_IOH_SOCKETS];
  const u8 count = AssignOrder(block, mask, order);
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    // Base 255 above limit 0 marks an IOH that got no buses; only IOHs in the order are
    // overwritten below.
    block.IohResource[i].BusBase = 255;
    block.IohResource[i].BusLimit = 0;
  }
  u32 next = 0, last = 0;
  for (u8 k = 0; k < count; k++) {
    IohResourceRecord& r = block.IohResource[order[k]];
    // Each IOH spans its share times SAD_BUS_GRANTY buses, starting where the previous one ended,
    // so the ranges are contiguous in order. The limit is clamped at SAD_BUS_LAST.
    u32 limit = next + busShare[order[k]] * kBusSlotSize - 1;
    if (limit > SAD_BUS_LAST) limit = SAD_BUS_LAST;
    r.BusBase = u8(next);
    r.BusLimit = u8(limit);
    last = limit;
    next = limit + 1;
  }
  // BusLast stays 0 when no IOH is counted.
  block.BusFirst = 0;
  block.BusLast = u8(last);
}

}  // namespace

u8 CountSplitIohs(const HostParm& block, const SocketData& sd) {
  const u8 mask = u8(PresentIohMask(sd) | block.ReservedIohSockets);
  u8 count = 0;
  for (u8 bit = 0; bit < 8; bit++) count = u8(count + ((mask >> bit) & 1));
  return count;
}

// Changes the weights in block as a side effect. Only weight A is used, spread over eight bus
// slots, and the returned target list is built from the new bus ranges.
u32 SplitIohBuses(SocketData& sd, HostParm& block) {
  const u8 mask = SplitIohMask(block, sd);
  const u8 n = CountSplitIohs(block, sd);
  NormaliseWeights(block, mask);
  u8 busShare[MAX_IOH_SOCKETS];
  Distribute(block.IohWeightA, mask, n, kIohSlots, busShare);
  AssignBuses(block, mask, busShare);
  return BusTargetList(block, sd);
}

void SplitIohResources(SocketData& sd, HostParm& block) {
  const u8 lioh = block.LiohSocId & 3;
  // The legacy IOH cannot be reserved. Its bit is cleared with a warning before the mask is
  // computed.
  if (block.ReservedIohSockets & (1u << lioh)) {
    block.ReservedIohSockets = u8(block.ReservedIohSockets & ~(1u << lioh));
    QpiLogWarning(block, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_LIOH_RESERVED);
  }
  const u8 mask = SplitIohMask(block, sd);
  const u8 n = CountSplitIohs(block, sd);
  NormaliseWeights(block, mask);

  // Slots and shares.
  const u32 mmioLowSlots = (SAD_MMIOL_TOP - block.MmcfgBase) >> 28;
  Shares share;
  Distribute(block.IohWeightA, mask, n, kIohSlots, share.bus);
  Distribute(block.IohWeightB, mask, n, kIohSlots, share.legacyIo);
  Distribute(block.IohWeightC, mask, n, mmioLowSlots, share.mmioLow);
  // Configuration space is split evenly, ignoring weights. With n=3 each IOH gets 2, and the 2
  // left over go to indices 0 and 1.
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) share.iohCfg[i] = (mask & (1u << i)) ? u8(kIohSlots / n) : 0;
  for (u8 i = 0, left = n == 0 ? 0 : kIohSlots % n; i < MAX_IOH_SOCKETS && left > 0; i++, left--) share.iohCfg[i]++;
  // Weights above the slot counts only log a warning; nothing is clamped.
  if (WeightSum(block.IohWeightA) > kIohSlots || WeightSum(block.IohWeightB) > kIohSlots ||
      WeightSum(block.IohWeightC) > kIohSlots || WeightSum(block.IohWeightC) > mmioLowSlots)
    QpiLogWarning(block, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_WEIGHTS_EXCEED);

  // MMIO-high base and per-IOH size.
  if (block.MmiohSize == 0) {
    // A zero size is raised to one unit, 2 GB.
    block.MmiohSize = 1;
    QpiLogWarning(block, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_MMIOH_SIZE);
  }
  if (block.MmiohBase < SAD_MMIOH_FIRST) {
    block.MmiohBase = SAD_MMIOH_FIRST;
    QpiLogWarning(block, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_MMIOH_BASE);
  }
  // If n IOHs of the given size run past SAD_MMIOH_END, the base falls back to the first slot and
  // the size becomes the span, in 2 GB units, divided by n. Example: a span of 8 four-GB units
  // with n=4 gives size 4, that is 8 GB per IOH.
  if (u64(block.MmiohBase) * kMmiohUnit + u64(n) * block.MmiohSize * kMmiohSizeUnit > u64(SAD_MMIOH_END) * kMmiohUnit) {
    block.MmiohBase = SAD_MMIOH_FIRST;
    block.MmiohSize = u8(n == 0 ? 0 : (SAD_MMIOH_END - SAD_MMIOH_FIRST) * 2 / n);
    QpiLogWarning(block, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_NONE, QPI_WARN_MMIOH_SIZE);
  }

  // Ranges, legacy IOH first.
  AssignBuses(block, mask, share.bus);
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    if (mask & (1u << i)) continue;
    IohResourceRecord& r = block.IohResource[i];
    // IOHs outside the mask get a base above the limit in every range, the same empty marker as
    // for buses.
    r.LegacyIoBase = 0xFFFF;
    r.LegacyIoLimit = 0;
    r.ConfigBase = 0xFFFFFFFF;
    r.ConfigLimit = 0;
    r.IoApicBase = 0xFFFF;
    r.IoApicLimit = 0;
    r.MmioLowBase = 0xFFFFFFFF;
    r.MmioLowLimit = 0;
    r.MmioHighBase = ~0ull;
    r.MmioHighLimit = 0;
  }
  u8 order[MAX_IOH_SOCKETS];
  const u8 count = AssignOrder(block, mask, order);
  u32 io = 0, cfg = SAD_IOHCFG_WINDOW, ioApic = 0;
  // MMIO-low starts one granule above the MMCFG base.
  u64 mmioLow = u64(block.MmcfgBase) + SAD_MMIOL_GRANTY;
  u64 mmioHigh = u64(block.MmiohBase) * kMmiohUnit;
  const u64 mmioHighSize = u64(block.MmiohSize) * kMmiohSizeUnit;
  for (u8 k = 0; k < count; k++) {
    const u8 i = order[k];
    IohResourceRecord& r = block.IohResource[i];
    r.LegacyIoBase = u16(io);
    io += share.legacyIo[i] * SAD_LEG_IO_GRANTY;
    r.LegacyIoLimit = u16(io - 1);
    r.ConfigBase = cfg;
    cfg += share.iohCfg[i] * SAD_IOHCFG_GRANTY;
    r.ConfigLimit = cfg - 1;
    r.IoApicBase = u16(ioApic);
    // A fixed step per IOH; see kIoApicShare.
    ioApic += kIoApicShare * SAD_IOAPIC_GRANTY;
    r.IoApicLimit = u16(ioApic - 1);
    r.MmioLowBase = u32(mmioLow);
    u64 lowLimit = mmioLow + u64(share.mmioLow[i]) * SAD_MMIOL_GRANTY - 1;
    // Clamped at SAD_MMIOL_END, and the next IOH starts just past the clamped limit.
    if (lowLimit >= SAD_MMIOL_END + 1ull) lowLimit = SAD_MMIOL_END;
    r.MmioLowLimit = u32(lowLimit);
    mmioLow = lowLimit + 1;
    r.MmioHighBase = mmioHigh;
    // Every counted IOH gets the same MMIO-high size, stacked upward from the base.
    mmioHigh += mmioHighSize;
    r.MmioHighLimit = mmioHigh - 1;
  }

  // System ranges: from the first base to the last limit handed out.
  block.LegacyIoBase = 0;
  block.MmioLowBase = block.MmcfgBase + SAD_MMIOL_GRANTY;
  block.MmioHighBase = u64(block.MmiohBase) * kMmiohUnit;
  // The system limits come from the last IOH in the order. With no counted IOH, the limits keep
  // their earlier values.
  if (count > 0) {
    const IohResourceRecord& last = block.IohResource[order[count - 1]];
    block.LegacyIoLimit = last.LegacyIoLimit;
    block.MmioLowLimit = last.MmioLowLimit;
    block.MmioHighLimit = last.MmioHighLimit;
  }
}

}  // namespace sillet
