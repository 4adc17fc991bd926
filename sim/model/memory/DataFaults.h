// Data faults of the DRAM cells: a bit stuck at 0 or 1 in one byte of one
// half line, from a moment of virtual time on (so that a fault can appear
// after the self test has passed). The cell is named directly (slot, rank,
// bank, row, half-line column, byte) or by a physical address, which is
// decoded through the registers in force at each access, as the cell it
// reaches then.
//
// While active, every processor read that covers the byte returns the bit
// at its stuck value; writes store as usual (the cell's other bits hold
// what was written). What is stored (`DramDecoder::cell_bytes`) is not
// affected. Description key and conventions: sim/README.md, "Memory: data
// faults".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../Types.h"
#include "AddressDecode.h"

namespace sim {

class DescReader;

struct StuckBit {
  std::optional<u64> address;  // physical address of the byte (requester: the reading socket)
  DramCell cell;               // ... or the cell and byte, when no address is given
  u32 byte = 0;                // byte in the 32-byte half line
  u8 bit = 0;                  // 0-7 in the byte
  u8 value = 0;                // 0 or 1
  Nanos from = 0;              // active from this virtual time on
  std::string name() const;    // "address 0x200000 bit 3 stuck at 1 from 0.000000 s" / the cell's name
};

// Where the fault is for a read by `socket` under the registers `r`:
// nullopt when its address decodes to nothing.
struct FaultSpot {
  DramCell cell;
  u32 byte = 0;
};
std::optional<FaultSpot> locate(const StuckBit& f, const DecodeRegisters& r, int socket);

// Applies the active faults to `n` bytes read at `byte` of `cell` (value
// bits from `shift`). Returns how many bits were forced to a value other
// than the one stored.
int apply_stuck_bits(const std::vector<StuckBit>& faults, const DecodeRegisters& r, int socket, Nanos now,
                     const DramCell& cell, u32 byte, int n, u64& value, int shift);

// "memory.faults.stuck_bits": a list of faults (sim/README.md).
std::vector<StuckBit> parse_stuck_bits(const DescReader& reader, const nlohmann::json& j, const std::string& where);

}  // namespace sim
