// The board's setup options and board logic in the platform description:
// "setup" (what the user chose in setup, kept in extended CMOS) and
// "board" (board id, option and presence registers behind ports 0xE0/0xE4,
// the I/O hub's frequency strap). Schema: sim/README.md, "Setup requests
// and board registers".
#pragma once

#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "Types.h"

namespace sim {

class DescReader;

struct BoardDesc {
  u8 id = 0;        // board register 0: bits 6-4 board type, 3-0 revision
  u8 id1 = 0;       // board register 1: bits 3-0
  u8 option = 0;    // board register 0x24: bit 3 minimal-memory override
  // Board register 3 (bit s clear = socket s present); by default from
  // the sockets the description lists.
  std::optional<u8> cpu_presence;
  // Legacy IOH bus 0 device 20 function 1 offset 0x98 bit 16: the hub
  // vetoes any DDR frequency limit.
  bool no_frequency_limit = false;
  // Board register 0x25 (bit 2s+b clear = riser present) and 0x2A (bit
  // clear = that riser restricted to 1.5 V on boards with id a > 0 or
  // b >= 4).
  u8 risers = 0;
  u8 voltage_restriction = 0xFF;
  // The BMC: how long after the firmware requests the SPD bus it stops
  // asking for it (board register 8 bit 3); empty = never.
  std::optional<Nanos> bmc_release = Nanos{0};
  // Fault: the semaphore (0x11C or 0x120, 0 = none) whose hold after
  // `stolen_after` completed acquisitions another agent takes over.
  u16 stolen_semaphore = 0;
  int stolen_after = 0;
};

// Extended CMOS bytes of the setup requests.
constexpr u8 kCmosInterMirror = 0x08;      // bit 4
constexpr u8 kCmosRasMode = 0x49;          // 1-0 request, 2 spare capable, 4 mirror capable
constexpr u8 kCmosInterleave = 0x50;       // bit 0
constexpr u8 kCmosRasCapable = 0x54;       // 0 DDDC capable, 2 any mode capable
constexpr u8 kCmosMemoryOptions = 0x5C;    // bit 3 rank margining
constexpr u8 kCmosChecksumHigh = 0x5E;     // sum of 0x40-0x5D, high byte
constexpr u8 kCmosChecksumLow = 0x5F;
constexpr u8 kCmosExtendedTest = 0x7E;     // 2-0 request, 3 flag, 4 rendezvous ran

// Sum of extended CMOS 0x40-0x5D.
u16 cmos_setup_checksum(const std::map<u8, u8>& extended);

// Applies "setup" (null: every default) on top of the raw extended bytes
// and recomputes the checksum, unless the raw bytes give 0x5E or 0x5F.
void read_setup(const DescReader& r, const nlohmann::json* setup, std::map<u8, u8>& extended);
void read_board(const DescReader& r, const nlohmann::json& board, BoardDesc& out);

}  // namespace sim
