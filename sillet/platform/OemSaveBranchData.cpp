// The per-branch data the board adds to the branch record at the end of
// every branch, whatever its status: the cached SPD images, the self-test
// error logs, the extended self-test request, the uncore frequency code and
// the rank margins.
#include "../frame/Print.h"
#include "MemSetup.h"
#include "PlatformHooks.h"

namespace sillet {

namespace {

// Channel ids from 8 up name no DDR channel of this buffer.
constexpr u8 kNoDdrChannel = 8;

// The margins of every enabled rank of the present, working DIMMs, per SMI
// channel. Records of ranks not visited keep what they held.
void SaveRankMargins(const Host& host, BranchRecord& record) {
  for (u32 c = 0; c < kSmiChannels; ++c) {
    const u32 ddrChannels = host.DdrChannelsPerBuffer < kDdrChannels ? host.DdrChannelsPerBuffer : kDdrChannels;
    for (u32 d = 0; d < ddrChannels; ++d) {
      const HostDdrChannel& ddr = host.Smi[c].Ddr[d];
      if (ddr.ChannelId >= kNoDdrChannel || ddr.HasDimms == 0) continue;
      const u32 slots = ddr.NumSlots < kDimmSlots ? ddr.NumSlots : kDimmSlots;
      for (u32 s = 0; s < slots; ++s) {
        const HostDimm& dimm = ddr.Dimm[s];
        if (dimm.Present == 0 || dimm.Failed != 0) continue;
        const u32 ranks = dimm.RankCount < kMaxRanks ? dimm.RankCount : kMaxRanks;
        for (u32 r = 0; r < ranks; ++r) {
          const u32 i = 4 * (2 * d + s) + r;
          const HostRankRecord& rank = host.Ranks[i];
          if (rank.Enabled == 0) continue;
          RankMarginRecord& m = record.RankMargin[i];
          m.Valid = 1;
          m.RxDqLow[c] = rank.Margins.RxDqLow[c];
          m.RxDqHigh[c] = rank.Margins.RxDqHigh[c];
          m.TxDqLow[c] = rank.Margins.TxDqLow[c];
          m.TxDqHigh[c] = rank.Margins.TxDqHigh[c];
          m.RdVrefLow[c] = static_cast<s8>(-rank.Margins.RdVrefNegative[c]);
          m.RdVrefHigh[c] = rank.Margins.RdVrefPositive[c];
          m.WrVrefLow[c] = static_cast<s8>(-rank.Margins.WrVrefBelow[c]);
          m.WrVrefHigh[c] = rank.Margins.WrVrefAbove[c];
        }
      }
    }
  }
}

}  // namespace

void OemSaveBranchData(const Host& host, BranchRecord& record) {
  for (u32 c = 0; c < kSmiChannels; ++c) {
    for (u32 d = 0; d < kDdrChannels; ++d)
      for (u32 s = 0; s < kDimmSlots; ++s)
        __builtin_memcpy(record.SpdImage[c][d * kDimmSlots + s], host.Spd[c][d][s], kSpdImageBytes);
    record.SmiChannelByte[c] = host.Smi[c].State0;
  }
  for (u32 c = 0; c < kSmiChannels; ++c)
    for (u32 d = 0; d < kDdrChannels; ++d)
      for (u32 s = 0; s < kDimmSlots; ++s) record.MemBistLog[c][d][s] = host.MemBistLog[c][d][s];
  record.ExtendedMemBistRequest = host.ExtendedMembistRequest;
  PrintDebugMessage(1, "\nBIOS - CPU%d Br%d UncoreFreq=%d\n", host.Socket, host.Branch, host.UncoreFreq);
  record.UncoreFreq = host.UncoreFreq;
  // Margins exist only where rank margining (option bit 18) measured them.
  if (host.Options & kOptionRankMargin18) SaveRankMargins(host, record);
}

}  // namespace sillet
