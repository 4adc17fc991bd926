/*
 * Builds, in send order, the control words for a registered DIMM's register from its part, raw
 * card, organisation, SPD drive bytes, frequency and voltage choice. Part-specific blocks can add
 * a control word already listed, so one word may be sent several times with different values.
 */
#include "RegisterControlWords.h"

namespace sillet {

namespace {

void Add(ControlWordList& list, u8 rc, u8 value) {
  // Only the low four bits of a value are kept. Words past kMaxControlWords are dropped silently.
  if (list.Count < kMaxControlWords) list.Words[list.Count++] = {rc, static_cast<u8>(value & 0xF)};
}

bool OneOf(u8 v, u8 a, u8 b, u8 c, u8 d = 0xFF) { return v == a || v == b || v == c || v == d; }

}  // namespace

bool RawCardProgramsRankZeroOnly(u8 rawCard) { return OneOf(rawCard, 7, 16, 17, 19); }

ControlWordList RegisterControlWords(const RegisterPart& p) {
  ControlWordList list{};
  // Frequency indexes above 3 use the last column of the per-frequency tables; index 5 reads entry
  // 3. RC10 still tests the unclamped index.
  const u8 f = p.FrequencyIndex < 4 ? p.FrequencyIndex : 3;

  const bool quietRc0 = (p.Id == 0xB300 && p.Revision == 0x54) || (p.Id == 0xB304 && p.Revision <= 3) ||
                        (p.Id == 0x3286 && p.Revision <= 3);
  Add(list, 0, quietRc0 ? 0 : 2);
  if (OneOf(p.RawCard, 0, 2, 9, 11)) Add(list, 1, 12);
  Add(list, 3, p.Drive70 >> 4);
  Add(list, 4, p.Drive71 & 0xF);
  Add(list, 5, p.Drive71 >> 4);
  if (OneOf(p.RawCard, 5, 18, 21)) Add(list, 8, 10);
  Add(list, 9, 9);

  if (p.Id == 0x9700 && p.Revision == 25) {
    constexpr u8 kRc11[] = {5, 5, 12, 3}, kRc12[] = {5, 5, 1, 14}, kRc13[] = {5, 5, 7, 8};
    Add(list, 10, 0);
    Add(list, 2, 1);
    Add(list, 7, 1);
    Add(list, 11, kRc11[f]);
    Add(list, 12, kRc12[f]);
    Add(list, 13, kRc13[f]);
    Add(list, 15, 4);
    // RC7 is set to 1 before RC11 through RC15 and back to 0 after them, so that order must hold.
    Add(list, 7, 0);
  } else {
    Add(list, 10, p.FrequencyIndex != 0 ? 1 : 0);
  }

  if (p.Id == 0x9700 && p.Revision == 22) {
    if (p.Organisation == 8 || p.Organisation == 25) {
      Add(list, 3, 10);
      Add(list, 4, 10);
      Add(list, 5, 10);
    } else if (p.Organisation == 24) {
      Add(list, 3, 10);
      Add(list, 4, 5);
      Add(list, 5, 10);
      Add(list, 8, 12);
    }
  }

  if (p.Id == 0xB304) {
    if (p.Revision == 1 || (p.Revision == 2 && p.RankCount > 1)) Add(list, 9, 1);
    if (p.Revision == 1 && OneOf(p.Organisation, 8, 24, 25)) {
      Add(list, 5, 5);
      Add(list, 7, 8);
      Add(list, 12, 0);
      Add(list, 13, 10);
      Add(list, 14, 2);
    }
  }

  if (p.VoltageChoice & 2) Add(list, 11, 1);
  return list;
}

}  // namespace sillet
