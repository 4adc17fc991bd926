// The memory side of the platform description: which DIMM sits in each
// slot, its SPD image, the truth the SPD does not carry, and its faults.
// Schema and conventions: sim/README.md, "Memory: DIMMs, SPD and SMBus".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "../Types.h"
#include "BufferDesc.h"
#include "DataFaults.h"
#include "LinkDesc.h"
#include "SpdImage.h"
#include "ThermalSensorDesc.h"

namespace sim {

constexpr int kMemSockets = 4;
constexpr int kMemBranches = 2;     // per socket
constexpr int kMemSmiChannels = 2;  // per branch (lockstep)
constexpr int kMemDdrChannels = 2;  // per SMI channel
constexpr int kMemSlots = 2;        // per DDR channel

// One DIMM slot: socket, branch, SMI channel, DDR channel, slot.
struct SlotId {
  int socket = 0, branch = 0, smi = 0, ddr = 0, slot = 0;
  // SPD slave address on the branch segment: 0xA0 | slot << 3 | ddr << 2 | smi << 1.
  u8 spd_address() const { return static_cast<u8>(0xA0 | slot << 3 | ddr << 2 | smi << 1); }
  int row() const { return ddr + 2 * slot; }  // lockstep row of the pair
  int index() const { return (((socket * 2 + branch) * 2 + smi) * 2 + ddr) * 2 + slot; }
  static SlotId from_index(int i) {
    return {i >> 4, (i >> 3) & 1, (i >> 2) & 1, (i >> 1) & 1, i & 1};
  }
  std::string name() const;  // "socket0.branch1.smi0.ddr1.slot0"
  bool operator==(const SlotId&) const = default;
};
constexpr int kMemSlotCount = kMemSockets * kMemBranches * kMemSmiChannels * kMemDdrChannels * kMemSlots;

enum class WriteProtect : u8 {
  Writable,     // a transaction at the 0x6x alias sets permanent write protect
  Protected,    // write protect already set at power-on
  IgnoresPswp,  // the 0x6x alias is acknowledged but protects nothing
};

struct SpdFaults {
  bool silent = false;     // the EEPROM never acknowledges (as if absent)
  int nack_byte = -1;      // reads of this byte NACK ...
  int nack_times = 0;      // ... this many times (-1: always)
  bool stuck_busy_after_write = false;  // after a write it never acknowledges again
  WriteProtect write_protect = WriteProtect::Writable;
  std::optional<SlotId> reads_from;  // reads return this slot's bytes
  bool dead_after_map = false;       // the DRAM cells hold nothing (SPD and training unaffected)
  bool any() const {
    return silent || nack_byte >= 0 || stuck_busy_after_write || write_protect != WriteProtect::Writable ||
           reads_from.has_value() || dead_after_map;
  }
};

struct DimmDesc {
  bool present = false;
  std::string type;       // DIMM type name (the .spd file's name without extension)
  std::string type_file;  // where its bytes came from
  SpdBytes spd{};         // EEPROM content at power-on (type bytes + overrides + corruption)
  SpdBytes type_spd{};    // the type file's bytes, before overrides
  std::array<bool, 256> overridden{};  // bytes the description set ("spd"), CRC recomputed
  std::array<bool, 256> corrupted{};   // bytes the description corrupted ("corrupt"), CRC kept
  // Thermal sensor on the DIMM: from SPD byte 32 bit 7 unless overridden.
  std::optional<bool> thermal_sensor_override;
  SpdFaults faults;
  bool thermal_sensor() const {
    return thermal_sensor_override ? *thermal_sensor_override : (spd[32] & 0x80) != 0;
  }
};

struct MemoryDesc {
  std::array<DimmDesc, kMemSlotCount> slots{};
  // Board register 8 at power-on: bit 0 set = the firmware owns the SPD bus.
  bool bmc_owns_spd_bus = false;
  // Chipset faults.
  bool smbus_in_use_stuck = false;  // the chipset SMBus host never becomes free
  // Sockets (bit s) whose processor SMBus engine takes a command and never
  // completes it: busy for ever.
  u8 smbus_engine_stuck = 0;
  u16 smbus_vendor = 0x8086;        // bus 0 device 31 function 3
  u16 lpc_vendor = 0x8086;          // bus 0 device 31 function 0
  BufferDescs buffers{};            // memory buffers per SMI channel ("buffers")
  SmiLinksDesc links;               // lane health and link faults ("links")
  // Top of low memory in GB ("tolm_gb", 1-3): the power-on value of every
  // uncore's 0x40E0 bits 3:0 (TOLM x 4, also the MMCFG base); 0 = not
  // given, the register starts at 0 and the start-up path sets 2 GB.
  u8 tolm_gb = 0;
  // Data faults of the DRAM cells ("faults.stuck_bits", DataFaults.h).
  std::vector<StuckBit> stuck_bits;
  // The air around the DIMMs and what their thermal sensors read ("thermal").
  ThermalTruth thermal;

  const DimmDesc& at(const SlotId& s) const { return slots.at(s.index()); }
  DimmDesc& at(const SlotId& s) { return slots.at(s.index()); }
  int populated() const;
};

}  // namespace sim
