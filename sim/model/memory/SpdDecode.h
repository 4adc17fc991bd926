// What a DDR3 SPD image says about its DIMM: organisation and timing
// minima, decoded from the bytes alone (pure; no model state). The checks
// compare what the firmware programmed with these values.
//
// Times are given twice: exactly in picoseconds, and in eighths of a
// nanosecond rounded up ("mtb"), the unit the firmware computes in. The
// medium time base is byte 10 / byte 11 ns (1/8 ns or 1/16 ns; a 1/16 ns
// image gives the same times as its 1/8 ns twin with every value doubled).
#pragma once

#include <string>

#include "../Types.h"
#include "SpdImage.h"

namespace sim {

struct SpdTime {
  u32 ps = 0;   // exact, picoseconds (0 when the time base is invalid)
  u32 mtb = 0;  // in 1/8 ns, rounded up
};

struct SpdDecoded {
  // Organisation.
  u8 dram_type = 0;     // byte 2 (0x0B = DDR3)
  u8 module_type = 0;   // byte 3 bits 3-0 (1 = RDIMM, 2 = UDIMM, 0x0B = LRDIMM)
  u8 banks_code = 0;    // byte 4 bits 6-4 (0 = 8 banks)
  u32 banks = 0;
  u8 density_code = 0;  // byte 4 bits 3-0 (0 = 256 Mbit ... 3 = 2 Gbit)
  u32 density_mbit = 0; // per device, 0 when the code is unknown
  u32 rows = 0;         // address bits: 12 + byte 5 bits 5-3
  u32 columns = 0;      // 9 + byte 5 bits 2-0
  u32 ranks = 0;        // 1 + byte 7 bits 5-3
  u32 device_width = 0; // 4 << byte 7 bits 2-0
  u32 bus_width = 0;    // 8 << byte 8 bits 2-0 (without ECC)
  bool ecc = false;     // byte 8 bits 4-3 = 1
  u32 rank_mb = 0;      // density / 8 * bus width / device width
  u32 size_mb = 0;      // rank_mb * ranks
  bool voltage_1v35 = false;  // byte 6 bit 1
  bool voltage_1v5_not = false;  // byte 6 bit 0: NOT 1.5 V operable
  bool thermal_sensor = false;   // byte 32 bit 7
  u8 raw_card = 0;      // byte 62 bits 4-0
  // Timing.
  bool time_base_valid = false;  // byte 10 != 0 and byte 11 != 0
  u32 mtb_fs = 0;                // medium time base in femtoseconds
  u16 cas_mask = 0;              // bytes 14/15: bit k = CL k + 4
  SpdTime tck_min, taa, twr, trcd, trrd, trp, tras, trc, trfc, twtr, trtp, tfaw;
  // Identification.
  u16 manufacturer = 0;  // byte 117 (continuation) << 8 | byte 118
  std::string part_number;  // bytes 128-145, trailing blanks cut
};

SpdDecoded decode_spd(const SpdBytes& bytes);

// Whether CAS latency `cl` is in the mask of bytes 14/15.
bool spd_supports_cl(const SpdDecoded& d, unsigned cl);

}  // namespace sim
