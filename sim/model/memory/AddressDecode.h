// The DRAM address decode of the memory hardware, as pure arithmetic on the
// register values: a physical address goes through the requesting socket's
// SAD, the target branch's TAD, the branch's DIMM mappers and the row-to-
// mapper fields to one DRAM cell, or to nothing with the reason. The inverse
// query gives the addresses that reach a cell (for the checks).
//
// The contract is a model convention: sim/README.md, "Memory: address
// decoding". No model state here; the registers come in plain records.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "../Types.h"

namespace sim {

constexpr int kSadEntries = 20;
constexpr int kTadEntries = 10;
constexpr int kMapMemoryEntries = 4;
constexpr int kMappers = 4;
constexpr int kHubDramEntries = 13;  // usable for DRAM; the array has 16 slots
constexpr int kHubDecoderSlots = 16;

// SAD of one socket (box 7).
struct SadRegisters {
  bool dram_enabled = false;               // 0x40E0 bit 20
  std::array<u32, kSadEntries> limit{};    // CAMARY bits 15:0, 256 MB units
  std::array<u32, kSadEntries> targets{};  // committed PLDARY
  std::array<u32, kSadEntries> control{};  // committed PRMARY
};

// TAD words keep the access word's bits 26:8 shifted right by 8: value in
// bits 15:0, ways code in 17:16, "no memory" in bit 18.
constexpr u32 kTadNoMemory = 1u << 18;
constexpr u32 kTadReset = kTadNoMemory | 0xFFFF;

// One branch's memory controller decode registers (box 6).
struct BranchRegisters {
  std::array<u32, kTadEntries> negative_local_base;  // select 0
  std::array<u32, kTadEntries> system_limit;         // select 1
  std::array<u32, kMapMemoryEntries> map_memory;     // select 2
  std::array<u32, kMappers> row_column{};            // 0x28E0 + 4m
  std::array<u32, kMappers> dimm_rank_bank{};        // 0x28F0 + 4m
  u32 mapping_mode = 0;                              // 0x2A40
  u32 row_fields_low = 0xFFFFF;                      // 0x2A44: rows 0-3
  u32 row_fields_high = 0xFFFFF;                     // 0x2A48: rows 4-7
  u32 spare_control = 0;                             // 0x28BC: row 7:5, rank 11:10, bit 12 rank sparing
  u32 spare_enable = 0;                              // 0x2A98: bit 7 makes the spare unreachable
  u32 mirror_control = 0;                            // 0x206C: partner 4:0, mode 11:10, bit 14 slave
  BranchRegisters() {
    negative_local_base.fill(kTadReset);
    system_limit.fill(kTadReset);
    map_memory.fill(kTadReset);
  }
  // The 5-bit field of row r (0x1F: not mapped).
  u32 row_field(int r) const { return ((r < 4 ? row_fields_low : row_fields_high) >> (5 * (r & 3))) & 0x1F; }
  // Whether the spare is on and names (row number, rank).
  bool spare_on() const { return (spare_enable & 0x80) != 0; }
  bool spare_by_rank() const { return (spare_control & 0x1000) != 0; }
  int spare_row() const { return int((spare_control >> 5) & 7); }
  int spare_rank() const { return int((spare_control >> 10) & 3); }
  bool is_spare(int row, int rank) const {
    return spare_on() && row == spare_row() && (!spare_by_rank() || rank == spare_rank());
  }
  // A mirror master: a mode in bits 11:10 and not the slave (bit 14);
  // the slave's node (socket << 1 | branch) from the NodeId in bits 4:0.
  bool mirror_master() const { return (mirror_control & 0xC00) != 0 && !(mirror_control & 0x4000); }
  int mirror_slave_node() const {
    const u32 id = mirror_control & 0x1F;
    return (id & 1) ? int(((id >> 2) & 3) << 1 | ((id >> 1) & 1)) : -1;
  }
};

// One I/O hub's decoder array (device 16 function 1, 0x70-0x7C per entry).
struct HubDecoderRegisters {
  std::array<std::array<u32, 4>, kHubDecoderSlots> words{};
};

// Everything the decode reads.
struct DecodeRegisters {
  std::array<SadRegisters, 4> sad;
  std::array<BranchRegisters, 8> branch;  // index socket * 2 + branch
  u64 tolm = 0;                            // top of low memory (a description parameter)
  const BranchRegisters& of(int socket, int b) const { return branch.at(socket * 2 + b); }
  BranchRegisters& of(int socket, int b) { return branch.at(socket * 2 + b); }
};

// One 32-byte half line of a lockstep DIMM pair.
struct DramCell {
  u8 socket = 0, branch = 0, ddr_channel = 0, slot = 0, rank = 0, bank = 0;
  u32 row = 0, column_line = 0;
  u8 smi_half = 0;  // SMI channel whose DIMM holds the half
  auto operator<=>(const DramCell&) const = default;
  std::string name() const;  // "S0.Br1.Ch0.Ddr1.D0.R1 bank 3 row 0x1234 col 0x45"
};

enum class DecodeMiss : u8 {
  None,
  DecodeOff,      // 0x40E0 bit 20 clear
  NoSadEntry,     // above every SAD limit
  NotDram,        // SAD entry of type 7 (local, hole) or any type but 0 and 1
  HubMmio,        // SAD entry of type 1
  BadTarget,      // target slot names no processor socket
  NoTadEntry,     // above every TAD limit that holds memory
  NegativeLocal,  // TAD gives a negative local line
  NoMapper,       // above every MapMemory limit
  MappingMode,    // 0x2A40 neither 0 nor 1
  BadMapper,      // the mapper's fields do not tile the line address
  BeyondMapper,   // local line above the mapper's size
  NoRow,          // no row field names the member
  SpareCell,      // the cell is in the branch's spare rank or DIMM (0x28BC with 0x2A98 bit 7)
};
const char* decode_miss_name(DecodeMiss m);

struct Decoded {
  DecodeMiss miss = DecodeMiss::None;
  std::string why;  // for a miss: what failed, with the numbers
  DramCell cell;
  u32 byte = 0;     // offset inside the 32-byte half line
  int sad_entry = -1, tad_entry = -1, mapper = -1, member = -1, row_number = -1;
  long long local_line = 0;   // TAD output, in 64-byte lines
  long long mapper_line = 0;  // local line less the mapper's first line
  explicit operator bool() const { return miss == DecodeMiss::None; }
};

// The decode of `address` requested by processor socket `socket`.
Decoded decode_address(const DecodeRegisters& r, int socket, u64 address);

// The line a mapper's first line has in the branch's local lines (the local
// line of the lowest address of the branch above the previous mapper). A
// mirror slave's addresses are the ones the SAD sends to its master: give
// the master's node (socket << 1 | branch) as sad_node.
long long mapper_first_line(const DecodeRegisters& r, int socket, int branch, int mapper, int sad_node = -1);

// The mirror copy of a decoded line: when the branch of `master` is a
// mirror master (0x206C), the cell the slave's own TAD and mapper give for
// the same address; nullopt when the branch mirrors nothing.
std::optional<Decoded> decode_mirror_copy(const DecodeRegisters& r, const Decoded& master, u64 address);

// One field of a mapper's line address: bit offset and width.
struct MapperField {
  unsigned offset = 0, width = 0;
};
struct MapperLayout {
  bool ok = false;
  std::string why;
  MapperField select, rank, bank_low, bank, column, row;
  bool rank0_from_address = false, rank1_from_address = false;
  u8 rank_constant = 0;  // rank bits that are constants (enable code 3)
  unsigned bits = 0;     // the mapper covers 2^bits lines
};
MapperLayout mapper_layout(u32 mode, u32 row_column, u32 dimm_rank_bank);

// The SAD parity of a target list and control word (bits 1:0).
u32 sad_parity(u32 targets, u32 control);

// Where an I/O hub's DRAM decoder sends an address: memory node
// (socket << 1 | branch), or -1 when no DRAM entry covers it.
int hub_dram_target(const HubDecoderRegisters& hub, u64 address);

// Every address that decodes to `cell` (either byte half) for requester
// `socket`, lowest first, at most `limit` of them; all are checked by the
// forward decode. Aliasing decoders give more than one.
std::vector<u64> addresses_of(const DecodeRegisters& r, int socket, const DramCell& cell, size_t limit = 16);

}  // namespace sim
