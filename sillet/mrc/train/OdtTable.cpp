/*
 * Looks up on-die termination for a two-slot channel in a fixed table keyed by the rank counts of
 * slot 0 and slot 1. On a match it copies both control words, takes slow or fast RTT_NOM per rank
 * and RTT_WR per slot. Other pairs return zeroed settings with an OdtMix reason.
 */
#include "OdtTable.h"

namespace sillet {

namespace {

// One supported population. Array entries a row leaves out are zero, so a single-rank slot only
// sets element 0.
struct OdtRow {
  u8 Ranks0, Ranks1;
  u32 RdCtl, WrCtl;
  u16 Nom0Slow[4], Nom0Fast[4], Wr0;
  u16 Nom1Slow[4], Nom1Fast[4], Wr1;
};

// clang-format off
constexpr OdtRow kRows[] = {
  {1, 0, 0,          0x1,        {0x40},            {0x4},              0,     {},           {},            0},
  {1, 1, 0x10004,    0x50005,    {0x44},            {0x204},            0x400, {0x44},       {0x204},       0x400},
  {1, 2, 0x110004,   0x950005,   {0x44},            {0x204},            0x400, {0x44, 0},    {0x204, 0},    0x400},
  {2, 0, 0,          0x21,       {0x40, 0x40},      {0x4, 0x4},         0,     {},           {},            0},
  {2, 1, 0x10044,    0x50065,    {0x44, 0},         {0x204, 0},         0x400, {0x44},       {0x204},       0x400},
  {2, 2, 0x110044,   0x950065,   {0x44, 0},         {0x204, 0},         0x400, {0x44, 0},    {0x204, 0},    0x400},
  {4, 0, 0,          0x201,      {0, 0, 0, 0},      {0, 0, 0, 0},       0x200, {},           {},            0},
  {4, 1, 0x34444,    0x74645,    {4, 0, 4, 0},      {0x44, 0, 0x44, 0}, 0x400, {0x204},      {0x200},       0x400},
  {4, 2, 0x334444,   0xB74645,   {4, 0, 4, 0},      {0x44, 0, 0x44, 0}, 0x400, {0x204, 0},   {0x200, 0},    0x400},
  {4, 4, 0x3333CCCC, 0x3B37CECD, {4, 0, 4, 0},      {0x44, 0, 0x44, 0}, 0x400, {4, 0, 4, 0}, {0x44, 0, 0x44, 0}, 0x400},
};
// clang-format on

}  // namespace

OdtSettings OdtForPopulation(u8 ranks0, u8 ranks1, bool fast) {
  OdtSettings out{};
  if (ranks0 == 0 && ranks1 == 0) return out;
  if (ranks0 == 0) {
    out.Mix = OdtMix::Slot1WithoutSlot0;
    return out;
  }
  for (const OdtRow& row : kRows) {
    if (row.Ranks0 != ranks0 || row.Ranks1 != ranks1) continue;
    out.RdCtl = row.RdCtl;
    out.WrCtl = row.WrCtl;
    for (u32 r = 0; r < 4; ++r) {
      out.RttNom[0][r] = fast ? row.Nom0Fast[r] : row.Nom0Slow[r];
      out.RttNom[1][r] = fast ? row.Nom1Fast[r] : row.Nom1Slow[r];
    }
    out.RttWr[0] = row.Wr0;
    out.RttWr[1] = row.Wr1;
    return out;
  }
  // Example: ranks0 2 with ranks1 4 has no row and gives Slot1MoreRanks. Ranks0 4 with ranks1 3
  // gives QuadWithUnknown.
  if (ranks1 > ranks0)
    out.Mix = OdtMix::Slot1MoreRanks;
  else if (ranks0 == 4)
    out.Mix = OdtMix::QuadWithUnknown;
  else
    out.Mix = OdtMix::UnhandledRanks;
  return out;
}

}  // namespace sillet
