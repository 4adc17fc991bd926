/*
 * Decodes a DDR3 SPD byte image into an SpdDecoded in one pass, with no outside state. Unknown
 * codes give zero sizes rather than failing. Each timing is the medium-time-base count plus an
 * optional signed fine correction, rounded up both to picoseconds and to eighths of a nanosecond.
 */
#include "SpdDecode.h"

namespace sim {

namespace {

constexpr u64 kFsPerPs = 1000;
constexpr u64 kFsPerEighth = 125000;  // 1/8 ns

u64 ceil_div(u64 a, u64 b) { return (a + b - 1) / b; }

}  // namespace

SpdDecoded decode_spd(const SpdBytes& b) {
  SpdDecoded d;
  d.dram_type = b[2];
  d.module_type = b[3] & 0x0F;
  d.banks_code = (b[4] >> 4) & 7;
  // Codes 0 to 3 give 8, 16, 32 or 64 banks; any other code gives 0.
  d.banks = d.banks_code <= 3 ? 8u << d.banks_code : 0;
  d.density_code = b[4] & 0x0F;
  // Code 3 gives 256 << 3 = 2048 Mbit; codes above 6 give 0.
  d.density_mbit = d.density_code <= 6 ? 256u << d.density_code : 0;
  d.rows = 12 + ((b[5] >> 3) & 7);
  d.columns = 9 + (b[5] & 7);
  d.ranks = 1 + ((b[7] >> 3) & 7);
  d.device_width = (b[7] & 7) <= 3 ? 4u << (b[7] & 7) : 0;
  d.bus_width = (b[8] & 7) <= 3 ? 8u << (b[8] & 7) : 0;
  d.ecc = ((b[8] >> 3) & 3) == 1;
  if (d.density_mbit && d.device_width && d.bus_width) {
    // For 2048 Mbit, a 64-bit bus and x8 devices: 2048 / 8 = 256, times 64 / 8 gives 2048 MB per
    // rank. Two ranks then give 4096 MB.
    d.rank_mb = d.density_mbit / 8 * d.bus_width / d.device_width;
    d.size_mb = d.rank_mb * d.ranks;
  }
  d.voltage_1v5_not = (b[6] & 1) != 0;
  d.voltage_1v35 = (b[6] & 2) != 0;
  d.thermal_sensor = (b[32] & 0x80) != 0;
  d.raw_card = b[62] & 0x1F;

  // Medium time base byte 10 / byte 11 ns; fine time base byte 9 (bits 7-4
  // over bits 3-0) ps, signed corrections in bytes 34-38.
  d.time_base_valid = b[10] != 0 && b[11] != 0;
  // 1/8 ns (bytes 1 and 8) gives 125000 fs.
  if (d.time_base_valid) d.mtb_fs = static_cast<u32>(1000000ull * b[10] / b[11]);
  const bool ftb_valid = (b[9] & 0x0F) != 0;
  // Byte 9 = 0x11 gives 1000 fs, that is 1 ps per fine step.
  const long long ftb_fs = ftb_valid ? 1000ll * (b[9] >> 4) / (b[9] & 0x0F) : 0;
  auto time = [&](u32 value, int fine_byte) {
    SpdTime t;
    if (!d.time_base_valid) return t;
    long long fs = static_cast<long long>(value) * d.mtb_fs;
    // The fine byte is signed. For example, byte 12 = 10 and byte 34 = 0xD0 (-48) give 1250000 -
    // 48000 = 1202000 fs, so ps = 1202 and mtb = ceil(9.616) = 10.
    if (fine_byte >= 0) fs += static_cast<long long>(static_cast<signed char>(b[fine_byte])) * ftb_fs;
    if (fs < 0) fs = 0;
    t.ps = static_cast<u32>(ceil_div(static_cast<u64>(fs), kFsPerPs));
    t.mtb = static_cast<u32>(ceil_div(static_cast<u64>(fs), kFsPerEighth));
    return t;
  };
  d.cas_mask = static_cast<u16>(b[14] | b[15] << 8);
  d.tck_min = time(b[12], 34);
  d.taa = time(b[16], 35);
  d.twr = time(b[17], -1);
  d.trcd = time(b[18], 36);
  d.trrd = time(b[19], -1);
  d.trp = time(b[20], 37);
  // tRAS and tRC are 12-bit values whose upper nibbles share byte 21: tRAS uses bits 3-0 and tRC
  // uses bits 7-4.
  d.tras = time(b[22] | (b[21] & 0x0F) << 8, -1);
  d.trc = time(b[23] | (b[21] >> 4) << 8, 38);
  d.trfc = time(b[24] | b[25] << 8, -1);
  d.twtr = time(b[26], -1);
  d.trtp = time(b[27], -1);
  d.tfaw = time(b[29] | (b[28] & 0x0F) << 8, -1);

  d.manufacturer = static_cast<u16>(b[117] << 8 | b[118]);
  // The 18 bytes become characters, with non-printable bytes shown as '.'.
  for (int i = 128; i <= 145; ++i) d.part_number += static_cast<char>(b[i] >= 0x20 && b[i] < 0x7F ? b[i] : '.');
  while (!d.part_number.empty() && d.part_number.back() == ' ') d.part_number.pop_back();
  return d;
}

// CL 4 to 19 map to mask bits 0 to 15, so CL 9 tests bit 5; any other CL is unsupported.
bool spd_supports_cl(const SpdDecoded& d, unsigned cl) { return cl >= 4 && cl < 20 && (d.cas_mask >> (cl - 4)) & 1; }

}  // namespace sim
