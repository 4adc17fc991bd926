// The decoder programming's command words, as arithmetic.
#include "DecoderWords.h"

namespace sillet {

namespace {

// XORs every second bit of v, from bit `first` up to but not including bit `bits`; first 0 takes
// the even bits and first 1 the odd ones. Example: v 0b0110 with first 0 and bits 8 reads bits 0,
// 2, 4 and 6 (0, 1, 0, 0) and gives 1.
u32 AlternateParity(u32 v, u32 first, u32 bits) {
  u32 p = 0;
  for (u32 b = first; b < bits; b += 2) p ^= (v >> b) & 1;
  return p;
}

// Shifts in u64 so that sizes of 4 GB and more do not overflow.
constexpr u64 Gb(u64 n) { return n << 30; }

}  // namespace

u32 SadParity(u32 targets, u32 control) {
  // Only control bits 7:0 enter the parity, so the parity field at bits 9:8 and the EID and DID
  // bits above it never affect the result.
  const u32 even = AlternateParity(targets, 0, 32) ^ AlternateParity(control & 0xFF, 0, 8);
  const u32 odd = AlternateParity(targets, 1, 32) ^ AlternateParity(control & 0xFF, 1, 8);
  return even | (odd << 1);
}

u32 WithSadParity(u32 targets, u32 control) {
  // Clears bits 9:8 before the OR so that stale parity bits in `control` do not survive.
  return (control & ~(3u << SAD_PARITY_SHIFT)) | (SadParity(targets, control) << SAD_PARITY_SHIFT);
}

SadWords CpuSadWords(const SadEntry& entry, bool hemisphere, u8 tolmGb, u8 socket) {
  SadWords w;
  // Example: Base 4 GB and Size 2 GB give (0x17FFFFFFF >> 28) = 0x17, the last 256 MB unit the
  // entry covers.
  w.limit = SadLimitOf(entry.Base, Gb(entry.Size));
  const bool local = entry.Size == 0 || entry.Nxm == 1 || entry.Base == Gb(tolmGb);
  u32 control = (entry.Did & 1) ? SAD_DID_BIT : 0;
  control |= static_cast<u32>(entry.Eid & 0x1F) << SAD_EID_SHIFT;
  if (hemisphere) control |= SAD_HEMISPHERE;
  if (local) {
    // Every slot names target socket*2+1; socket 2 gives nibble 5 and targets 0x55555555.
    w.targets = UniformSadTargets(static_cast<u32>(socket) * 2 + 1);
    control |= SAD_TYPE_LOCAL | SAD_ATTR_ZERO;
  } else {
    u32 targets = 0;
    for (u32 k = 0; k < 8; ++k) {
      // Bits 4:1 of each TgtList entry become the 4-bit slot at bits 4k+3:4k; hemisphere mode
      // clears the slot's bit 0, so every slot then names an even target.
      u32 slot = (entry.TgtList[k] >> 1) & 0xF;
      if (hemisphere) slot &= ~1u;
      targets |= slot << (4 * k);
    }
    w.targets = targets;
    control |= SAD_TYPE_DRAM | SAD_DRAM_ENTRY;
    if (entry.Attr == 0) control |= SAD_ATTR_ZERO;
  }
  // Parity is computed last, over the final targets and control bits.
  w.control = WithSadParity(w.targets, control);
  return w;
}

SadWords LocalMmioSadWords(u8 eid, u8 socket, u64 mmioHighBase) {
  SadWords w;
  w.targets = UniformSadTargets(static_cast<u32>(socket) * 2 + 1);
  w.control = WithSadParity(w.targets, SAD_TYPE_LOCAL | SAD_ATTR_ZERO | (static_cast<u32>(eid & 0x1F) << SAD_EID_SHIFT));
  // Example: a base of 0xFF0 << 32 gives (base - 1) >> 28 = 0xFEFF, the last 256 MB unit below the
  // window.
  w.limit = static_cast<u32>(((mmioHighBase - 1) >> 28) & 0xFFFF);
  return w;
}

SadWords HubMmioSadWords(u8 eid, u8 hubNodeId, u64 mmioHighLimit) {
  SadWords w;
  w.targets = UniformSadTargets((hubNodeId >> 1) & 0xF);
  w.control = WithSadParity(w.targets, SAD_TYPE_IOH_MMIO | SAD_ATTR_ZERO | (static_cast<u32>(eid & 0x1F) << SAD_EID_SHIFT));
  w.limit = static_cast<u32>(((mmioHighLimit | 0x3FFFFFFull) >> 28) & 0xFFFF);
  return w;
}

MemoryTops ComputeMemoryTops(u16 usableGb, u8 tolmGb) {
  const u64 top = Gb(usableGb), tolm = Gb(tolmGb);
  MemoryTops t;
  // Example: 6 GB usable with TOLM at 3 GB gives tolm 3 GB and tohm 6 + 4 - 3 = 7 GB; 2 GB usable
  // gives tolm = tohm = 2 GB.
  if (top >= tolm) {
    t.tolm = tolm;
    t.tohm = top + Gb(4) - tolm;
  } else {
    t.tolm = t.tohm = top;
  }
  // Usable memory equal to TOLM would give tohm of exactly 4 GB, so tohm falls back to tolm.
  if (t.tohm == Gb(4)) t.tohm = t.tolm;  // nothing above 4 GB
  return t;
}

HubTopWords HubTops(const MemoryTops& tops) {
  HubTopWords w;
  // Takes the last byte below each top at 64 MB granularity; a tolm of 3 GB gives 0xBFFFFFFF &
  // 0xFC000000 = 0xBC000000. tohmHigh keeps bits 63:32 of tohm - 1.
  w.tolm = static_cast<u32>(tops.tolm - 1) & 0xFC000000u;
  w.tohmLow = static_cast<u32>(tops.tohm - 1) & 0xFC000000u;
  w.tohmHigh = static_cast<u32>((tops.tohm - 1) >> 32);
  return w;
}

TadWords TadEntryWords(const TadEntry& entry, u32 negativeLocalBase) {
  const u32 w = TadWaysCode(entry.Ways);
  const u32 limit = TadLimitOf(entry);
  TadWords t;
  if (entry.Size == 0) {
    // An empty entry writes the no-memory bit and no value or ways code; the map-memory word is
    // indexed by entry.Map rather than Eid.
    t.negativeLocalBase = TadNoMemoryWord(entry.Eid, TAD_SELECT_NEGATIVE_LOCAL_BASE);
    t.systemLimit = TadNoMemoryWord(entry.Eid, TAD_SELECT_SYSTEM_LIMIT);
    t.mapMemory = TadNoMemoryWord(entry.Map, TAD_SELECT_MAP_MEMORY);
  } else {
    t.negativeLocalBase = TadWriteWord(entry.Eid, TAD_SELECT_NEGATIVE_LOCAL_BASE, negativeLocalBase, w);
    t.systemLimit = TadWriteWord(entry.Eid, TAD_SELECT_SYSTEM_LIMIT, limit, w);
    // Shifting the 256 MB limit right by 2 turns it into 1 GB units; limit 0x17 gives 5.
    t.mapMemory = TadWriteWord(entry.Map, TAD_SELECT_MAP_MEMORY, limit >> 2, w);
  }
  return t;
}

u32 TadOffsetFromWords(const TadEntry* table, u8 eid, u32 waysCode, const u32* limitWords, const u32* nlbWords,
                       u64& localOffset) {
  u32 sum = 0;
  for (u32 i = 0; i < eid; ++i) {
    // Skips earlier entries that read back as holding no memory.
    if (limitWords[i] & TAD_READ_NO_MEMORY) continue;
    // Size in 256 MB units is the limit word minus the base unit plus one; the ways code sits in
    // read-back bits 17:16. Example: base 0, limit 0x0F and ways code 1 add 8 to sum and 2 GB to
    // localOffset.
    const u32 size = (limitWords[i] & 0xFFFF) - static_cast<u32>(table[i].SBA >> 28) + 1;
    const u32 wi = (nlbWords[i] >> 16) & 3;
    sum += size >> wi;
    localOffset += static_cast<u64>(size) << (28 - wi);
  }
  // The entry's own base unit, shifted right by its ways code, is subtracted; the 16-bit mask
  // keeps a negative difference in two's-complement form.
  return (sum - (static_cast<u32>(table[eid].SBA >> 28) >> waysCode)) & 0xFFFF;
}

IohSadWords IohDramWords(const SadEntry& entry, bool hemisphere) {
  u64 slots = 0;
  // Packs eight 6-bit slots into bits 47:0, then moves them up to bits 63:16, which leaves word
  // 0's low bits free for the valid and attribute bits.
  for (u32 k = 0; k < 8; ++k) slots |= static_cast<u64>(entry.TgtList2[k] & 0x3F) << (6 * k);
  slots <<= 16;
  u32 attr = 0;
  // Attribute codes: nonzero Attr gives 6 in hemisphere mode and 3 otherwise; zero Attr gives 5 in
  // hemisphere mode and 0 otherwise.
  if (entry.Attr != 0) attr = hemisphere ? 6 : 3;
  else if (hemisphere) attr = 5;
  IohSadWords w;
  w.word[0] = static_cast<u32>(slots) | IOH_SAD_VALID | (attr << 1);
  w.word[1] = static_cast<u32>(slots >> 32);
  // Base and last address are stored in 64 MB units, 25 bits each.
  w.word[2] = static_cast<u32>(entry.Base >> 26) & 0x1FFFFFF;
  w.word[3] = static_cast<u32>((entry.Base + Gb(entry.Size) - 1) >> 26) & 0x1FFFFFF;
  return w;
}

}  // namespace sillet
