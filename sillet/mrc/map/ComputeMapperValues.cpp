// The two register values of a DIMM mapper. Both modes lay the channel-
// local address out from bit 0 upward with a running position; mode 1
// starts with the column bits above bank bit 0, mode 0 with DIMM select.
#include "../McRegisters.h"
#include "MapperArithmetic.h"

namespace sillet {

namespace {

inline constexpr u32 kEnabled = 2;  // two-bit enable code: bit taken from the address

bool PowerOfTwoCount(u32 members) { return members == 1 || members == 2 || members == 4 || members == 8; }

struct Walk {
  u32 pos;
  MapperValues v;
};

// DIMM select bits for 2, 4 or 8 members.
void SelectStep(Walk& w, u32 members) {
  if (members == 2) {
    w.v.DimmRankBank |= Bit(5);
    w.pos += 1;
  } else if (members == 4) {
    w.v.DimmRankBank |= Bit(5) | Bit(6);
    w.pos += 2;
  } else if (members == 8) {
    w.v.DimmRankBank |= Bit(5) | Bit(6) | Bit(7);
    w.pos += 3;
  }
}

void RankSteps(Walk& w, u8 ranks) {
  if (ranks == 2 || ranks == 4) {
    w.v.DimmRankBank = ReplaceBits(w.v.DimmRankBank, FieldMask(13, 12) | FieldMask(11, 8),
                               FieldValue(13, 12, kEnabled) | FieldValue(11, 8, w.pos));
    w.pos += 1;
  }
  if (ranks == 4) {
    w.v.DimmRankBank |= FieldValue(23, 22, kEnabled);
    w.pos += 1;
  }
}

// Column enables above the ten column bits the base covers.
void ColumnEnables(Walk& w, u8 columnCode) {
  if (columnCode == 2) {
    w.v.RowColumn |= FieldValue(15, 14, kEnabled);
    w.pos += 1;
  } else if (columnCode == 3) {
    w.v.RowColumn |= FieldValue(15, 14, kEnabled) | FieldValue(17, 16, kEnabled);
    w.pos += 2;
  }
}

// Row codes 0 and 1 (12 and 13 row bits) get no enable: the row field is
// 14 bits wide for them as for row code 2. That costs nothing while the row
// field is the topmost one, since the upper rows are simply never reached.
// In a group whose member count is not a power of two the select bits sit
// above the row field, and the upper members of such a group then land in
// rows the DIMMs do not have.
void RowStep(Walk& w, u8 rowCode) {
  w.v.RowColumn = ReplaceBits(w.v.RowColumn, FieldMask(3, 0), FieldValue(3, 0, w.pos));
  if (rowCode == 3) {
    w.v.RowColumn |= FieldValue(5, 4, kEnabled);
    w.pos += 1;
  } else if (rowCode == 4) {
    w.v.RowColumn |= FieldValue(5, 4, kEnabled) | FieldValue(7, 6, kEnabled);
    w.pos += 2;
  }
}

}  // namespace

MapperValues ComputeMapperValues(u8 mode, const RowGeometry& g, u32 members) {
  Walk w{0, MapperValues{FieldValue(13, 12, kEnabled), 0}};
  const bool selectOnTop = !PowerOfTwoCount(members);
  if (selectOnTop) w.v.DimmRankBank |= Bit(4);

  if (mode == kMappingMode0) {
    if (!selectOnTop) SelectStep(w, members);  // select from bit 0
    RankSteps(w, g.Ranks);
    w.v.DimmRankBank |= FieldValue(17, 14, w.pos);
    if (g.BankCode == 0) {
      w.pos += 1;
    } else if (g.BankCode == 1) {
      w.v.DimmRankBank |= FieldValue(19, 18, kEnabled);
      w.pos += 2;
    } else if (g.BankCode == 2) {
      w.v.DimmRankBank |= FieldValue(19, 18, kEnabled) | FieldValue(21, 20, kEnabled);
      w.pos += 3;
    }
    w.v.RowColumn |= FieldValue(11, 8, w.pos);
    ColumnEnables(w, g.ColumnCode);
    RowStep(w, g.RowCode);
  } else if (mode == kMappingMode1) {
    w.pos = 1;  // bit 0 is bank bit 0
    w.v.RowColumn |= FieldValue(11, 8, 1);
    ColumnEnables(w, g.ColumnCode);
    if (!selectOnTop) {
      if ((members & 1) == 0) w.v.DimmRankBank |= FieldValue(3, 0, w.pos);
      SelectStep(w, members);
    }
    RankSteps(w, g.Ranks);
    w.v.DimmRankBank |= FieldValue(17, 14, w.pos);
    if (g.BankCode == 1) {
      w.v.DimmRankBank |= FieldValue(19, 18, kEnabled);
      w.pos += 1;
    } else if (g.BankCode == 2) {
      w.v.DimmRankBank |= FieldValue(19, 18, kEnabled) | FieldValue(21, 20, kEnabled);
      w.pos += 2;
    }
    RowStep(w, g.RowCode);
  }

  if (selectOnTop) {
    // A member count that is not a power of two: the select bits sit above
    // every other field.
    w.v.DimmRankBank = ReplaceBits(w.v.DimmRankBank, FieldMask(3, 0), FieldValue(3, 0, w.pos));
    if (members > 1) w.v.DimmRankBank |= Bit(5);
    if (members > 2) w.v.DimmRankBank |= Bit(6);
    if (members > 4) w.v.DimmRankBank |= Bit(7);
  }
  return w.v;
}

}  // namespace sillet
