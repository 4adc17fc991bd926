// On-die termination by DIMM population: which ODT pins each chip select's
// reads and writes assert, and the termination every rank gets in MR1 and
// MR2. Plain arithmetic on rank counts.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

enum class OdtMix : u8 {
  Supported = 0,
  Slot1MoreRanks,      // slot 1 has more ranks than slot 0
  QuadWithUnknown,     // slot 0 quad rank, slot 1 an unhandled rank count
  Slot1WithoutSlot0,   // a DIMM in slot 1 with slot 0 empty
  UnhandledRanks,      // slot 0 an unhandled rank count
};

struct OdtSettings {
  OdtMix Mix;
  u32 RdCtl;             // nibble n: ODT pins asserted while rank n is read
  u32 WrCtl;             // ... written
  u16 RttNom[2][4];      // MR1 bits per slot and rank
  u16 RttWr[2];          // MR2 bits per slot
};

// ranks0 / ranks1: rank count of the DIMM in slot 0 / 1, 0 when the slot is
// empty. fast: any DDR frequency above DDR3-800. An unsupported mix gives
// zero control words and no termination.
OdtSettings OdtForPopulation(u8 ranks0, u8 ranks1, bool fast);

}  // namespace sillet
