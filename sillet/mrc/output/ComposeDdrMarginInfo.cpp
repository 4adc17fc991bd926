// OEM_DDR_MARGIN_INFO_UNION composed from the branch records' rank margin
// records: a 17-byte header and one 9-byte record per recorded rank and
// SMI channel.
#include "Output.h"

namespace sillet {

namespace {

// Eleven signature bytes fill offsets 0 to 10, ahead of the byte at 11 and the length at 12 to 15.
constexpr u8 kSignature[11] = {'N', 'I', 'G', 'R', 'A', 'M', '3', 'R', 'D', 'D', '$'};

// Eye width is high minus low, kept in one byte: low -12 and high 15 give 27.
u8 Eye(s8 low, s8 high) { return static_cast<u8>(high - low); }

}  // namespace

ComposeResult ComposeDdrMarginInfo(const MhubDiscoveryList& list, u8* out, u32 room) {
  ComposeResult result = {0, 0, 0};
  // Room is capped at 2,321 bytes; below the 17-byte header nothing is written and Length stays 0.
  if (room > kOutputStructureRoom) room = kOutputStructureRoom;
  if (room < kMarginHeaderBytes) return result;
  for (u32 i = 0; i < 11; ++i) out[i] = kSignature[i];
  out[11] = 1;
  out[kMarginChecksumOffset] = 0;
  u32 length = kMarginHeaderBytes;
  for (u32 h = 0; h < kMaxHubs; ++h) {
    for (u32 b = 0; b < kBranchesPerHub; ++b) {
      const BranchRecord& branch = list.Hub[h].Branch[b];
      for (u32 c = 0; c < 2; ++c) {
        for (u32 d = 0; d < 2; ++d) {
          for (u32 s = 0; s < 2; ++s) {
            for (u32 r = 0; r < 4; ++r) {
              // Each branch holds sixteen margin records, four ranks per DDR channel and slot
              // pair: d 1, s 0, r 2 gives index 10, and c picks the SMI channel's values within
              // that record.
              const RankMarginRecord& m = branch.RankMargin[4 * (2 * d + s) + r];
              if (m.Valid != 1) continue;
              // A valid record past the room is counted as dropped, and the scan goes on so every
              // one is counted; the full room holds all 256.
              if (length + kMarginRecordBytes > room) {
                ++result.Dropped;
                continue;
              }
              u8* p = out + length;
              p[0] = 1;
              p[1] = static_cast<u8>(kMarginRecordBytes);
              p[2] = 0;
              // BuildDdrMarginInfo decodes this location byte the same way: h 1, b 1, s 0, d 1, c
              // 0 gives 0x1A.
              p[3] = static_cast<u8>((h << 4) | (b << 3) | (s << 2) | (d << 1) | c);
              p[4] = static_cast<u8>(r);
              p[5] = Eye(m.RxDqLow[c], m.RxDqHigh[c]);
              p[6] = Eye(m.TxDqLow[c], m.TxDqHigh[c]);
              p[7] = Eye(m.RdVrefLow[c], m.RdVrefHigh[c]);
              p[8] = Eye(m.WrVrefLow[c], m.WrVrefHigh[c]);
              length += kMarginRecordBytes;
              ++result.Records;
            }
          }
        }
      }
    }
  }
  // The total length is stored little-endian: three records give 17 + 27 = 44.
  out[12] = static_cast<u8>(length);
  out[13] = static_cast<u8>(length >> 8);
  out[14] = static_cast<u8>(length >> 16);
  out[15] = static_cast<u8>(length >> 24);
  // The checksum is computed last, so the length bytes are covered by it.
  out[kMarginChecksumOffset] = OutputChecksum(out, length, kMarginChecksumOffset);
  result.Length = length;
  return result;
}

}  // namespace sillet
