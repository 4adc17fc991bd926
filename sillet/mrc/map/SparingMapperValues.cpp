// The register values of the mapper that holds the half of a spare rank's
// row without the spare: one member, half the row's ranks, the rank bits
// fixed so that the spare rank is never reached.
#include "Sparing.h"

namespace sillet {

MapperValues SpareRankMapperValues(u8 mode, const RowGeometry& g, u8 spareRank) {
  if (mode != kMappingMode0 && mode != kMappingMode1) return MapperValues{0, 0x2000};
  const u32 t = spareRank & 3u;
  u32 n = 0;
  if (mode == kMappingMode1) n = g.ColumnCode < 2 ? 1 : g.ColumnCode == 2 ? 2 : 3;

  // Rank part: a dual-rank row keeps the rank that is not the spare (enable
  // code 3 is a constant 1); a quad-rank row keeps the pair of ranks
  // without the spare, rank bit 0 from the address.
  u32 rank = 0;
  if (g.Ranks == 2) {
    rank = t == 0 ? 0x3000u : 0;
  } else if (g.Ranks == 4) {
    rank = (n << 8) | 0x2000u;
    n += 1;
    if (t <= 1) rank |= 0xC00000u;
  }

  u32 drb = rank | ((n & 0xFu) << 14);
  if (mode == kMappingMode1) {
    if (g.BankCode == 1) {
      drb |= 2u << 18;
      n += 1;
    } else if (g.BankCode == 2) {
      drb |= (2u << 18) | (2u << 20);
      n += 2;
    }
  } else {
    if (g.BankCode == 1) {
      drb |= 2u << 18;
      n += 2;
    } else if (g.BankCode == 2) {
      drb |= (2u << 18) | (2u << 20);
      n += 3;
    } else {
      n += 1;
    }
  }

  u32 column = 0;
  if (mode == kMappingMode1) {
    column = 0x2100;
    if (g.ColumnCode == 2) column += 0x8000;
    if (g.ColumnCode == 3) column += 0x8000 + 0x20000;
  } else {
    column = (n << 8) + 0x2000;
    if (g.ColumnCode == 2) {
      column += 0x8000;
      n += 1;
    } else if (g.ColumnCode == 3) {
      column += 0x8000 + 0x20000;
      n += 2;
    }
  }

  u32 rowColumn = column | (n & 0xFu);
  if (g.RowCode == 3) rowColumn |= 2u << 4;
  if (g.RowCode == 4) rowColumn |= 0xAu << 4;
  return MapperValues{rowColumn, drb};
}

}  // namespace sillet
