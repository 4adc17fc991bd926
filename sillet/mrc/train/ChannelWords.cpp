/*
 * Packs a channel's slot and rank population, and the branch's clock counts, into raw words for
 * the buffer's DDR configuration, refresh and timing registers. Each function only shifts and
 * masks its arguments and never touches hardware. The callers read, merge and write the words;
 * DramConfig's Map is the one word meant to be ORed into a masked register read back from the
 * buffer.
 */
#include "ChannelWords.h"

namespace sillet {

// Each enabled rank r among the first RankCount (at most 4) of a present slot adds three things.
// Byte r of the slot word gets PhysicalRank, plus RankBit0 at bit 5. The map gets bit 3 of nibble
// ChipSelect. Config gets clock enable bit 16 + s + 2*(r & 1); slot 1 rank 1 gives bit 19. A rank
// count of 3 gets no count bits.
DramConfigWords DramConfig(const ConfigSlot slots[2]) {
  // Every nibble of kRankMapStart is below 8, so bit 3 of a map nibble comes only from an enabled
  // rank.
  DramConfigWords w{0, kRankMapStart, {0, 0}};
  for (u32 s = 0; s < 2; ++s) {
    const ConfigSlot& slot = slots[s];
    if (!slot.Present) continue;
    for (u32 r = 0; r < slot.RankCount && r < 4; ++r) {
      const ConfigRank& rank = slot.Rank[r];
      if (!rank.Enabled) continue;
      w.Slot[s] |= (static_cast<u32>(rank.RankBit0) << (8 * r + 5)) | (static_cast<u32>(rank.PhysicalRank) << (8 * r));
      w.Map |= 8u << (4 * (rank.ChipSelect & 7));
      w.Config |= 0x10000u << (s + 2 * (r & 1));
    }
    w.Config |= 0x3120;
    switch (slot.RankCount) {
      case 1: w.Config |= s == 0 ? 0x08u : 0x80u; break;
      case 2: w.Config |= s == 0 ? 0x808u : 0x8080u; break;
      case 4: w.Config |= s == 0 ? 0x4400808u : 0x11008080u; break;
      default: break;
    }
  }
  return w;
}

// With no quad-rank DIMMs the result is bit 17. A lone quad-rank DIMM in a channel using one slot
// gives bit 18. Any other mix gives bit 16.
u32 SlotModeBits(u8 quadRankDimms, u8 slotsInUse) {
  if (quadRankDimms == 0) return 0x20000;
  if (quadRankDimms == 1 && slotsInUse == 1) return 0x40000;
  return 0x10000;
}

// Row bits go in as 4*rows - 36, always a multiple of 4, which leaves bits 1:0 for columns - 10.
// For example x8, 2 ranks, 14 rows and 10 columns give 0x200 | 0x800 | 0x80 | 0x14 = 0xA94.
u32 OrganisationWord(u8 deviceWidth, u8 rankCount, u8 rowBits, u8 columnBits) {
  u32 w = (static_cast<u32>(deviceWidth / 8) << 9) | 0x800;
  if (rankCount == 2) w |= 0x80;
  if (rankCount == 4) w |= 0x180;
  w |= static_cast<u32>(rowBits * 4 - 36);
  w |= static_cast<u32>(columnBits - 10);
  return w;
}

// For nCL 7 and CWL 6 without option7, the latencies are 0xE00 | 0x100 | 8 = 0xF08. The 0xFFF mask
// drops any latency bit above 11. Bits of old above 11 are kept, except bit 31, which is cleared.
u32 DramControlWord(u32 old, u16 nCL, u16 cwl, bool option7) {
  u32 latencies = (static_cast<u32>(cwl + 1) << 9) | 0x100 | (nCL + 1u);
  if (option7) latencies |= static_cast<u32>(nCL - 1) << 4;
  u32 w = old & ~(1u << 31);
  w |= (1u << 28) | (1u << 26) | (1u << 24) | (1u << 17);
  return (w & ~0xFFFu) | (latencies & 0xFFF);
}

u32 Timing78Word(u16 casGap, u16 writeGap, u8 mbType, u16 nRAS, u16 nRTP) {
  u32 w = (static_cast<u32>(casGap) << 6) | writeGap;
  // MB type 2 takes the fixed kTiming78Mb2Bits in place of nRAS and nRTP.
  if (mbType == 2)
    w |= kTiming78Mb2Bits;
  else
    w |= (static_cast<u32>(nRAS) << 15) | (static_cast<u32>(nRTP) << 11);
  return w;
}

u32 Timing7CWord(u16 nWR, u16 nRC, u16 nRCD, u16 nRP) {
  return (static_cast<u32>(nWR) << 27) | (static_cast<u32>(nRC) << 20) | (static_cast<u32>(nRCD) << 15) |
         (static_cast<u32>(nRP) << 10);
}

u32 RefreshWord(u16 nRFC, u16 nREFI, u8 refreshFlags) {
  // For example, nREFI 3120 with refresh flag bit 1 gives an interval of 1560.
  const u32 interval = (refreshFlags & 2) ? nREFI / 2u : nREFI;
  // The 0xFFFFFF mask keeps only nRFC's low byte at bits 23:16. Bit 15 is cleared last, so
  // auto-refresh stays off even when the interval has bit 15 set.
  return (((static_cast<u32>(nRFC) << 16) & 0xFFFFFF) | interval) & ~(1u << 15);
}

// Only the low byte of nXSNR is used, at bits 15:8.
u32 SelfRefreshWord(u16 nXSNR) { return ((nXSNR & 0xFFu) << 8) | 0x10007; }

}  // namespace sillet
