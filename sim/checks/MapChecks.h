// Truth checks of the memory map after a boot that programmed it: the
// address map the processors' SADs, the branches' TADs and DIMM mappers and
// the I/O hubs' DRAM decoders really give (the model's decode of the
// programmed registers, sim/README.md "Memory: address decoding"), judged
// against the description's truth (which DIMM pairs discovery must accept,
// their geometry, TOLM), and a data check that writes through one socket's
// decoders and reads through every other's. The node memory map at
// 0x100000 is read by its offsets (SystemMemoryMap.h), never through the
// firmware's structures.
//
// Every check gives "passed", its first differences, or one line saying why
// it does not apply.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "DimmChecks.h"
#include "SystemMemoryMap.h"
#include "model/memory/AddressDecode.h"
#include "model/memory/DramDecoder.h"

namespace sim {

constexpr u64 kGiB = 1ull << 30;
constexpr u64 k4GiB = 4ull << 30;

// ------------------------------------------------------------------ truth

struct MapNodeTruth {
  bool working = false;             // the branch passes discovery with at least one used row
  std::array<bool, 4> row_used{};   // by row number (DDR channel + 2 x slot)
  std::array<int, 4> row_ranks{};   // true rank count of each used row
  std::array<int, 4> row_rank_size{};  // true pair rank size, 256 MB units
  u32 size_256m = 0;                // sum of the used pairs, 256 MB units
  // Taken out by the RAS modes the registers hold (apply_ras_registers).
  u32 spare_out_256m = 0;           // the spare and what it makes unusable
  bool mirror_slave = false;        // holds a copy only
  u32 usable_256m() const { return mirror_slave ? 0 : size_256m - spare_out_256m; }
};

struct MapTruth {
  std::array<MapNodeTruth, 8> nodes{};  // index socket x 2 + branch
  u64 tolm = 0;                          // top of low memory, bytes (the description's)
  u32 usable_gb() const;                 // usable pairs of working branches, whole GB
  // The DRAM the map must show: [0, low_top) and [4 GB, tohm).
  u64 low_top() const;
  u64 tohm() const;  // 4 GB and more, or low_top when nothing lies above 4 GB
  // The hub's TOLM and TOHM values (the ends of low and high DRAM).
  u64 hub_tolm() const { return low_top(); }
  u64 hub_tohm() const { return tohm() > k4GiB ? tohm() : low_top(); }
  bool dram(u64 address) const { return address < low_top() || (address >= k4GiB && address < tohm()); }
};

// What discovery must accept on the sockets listed (DimmChecks), summed per
// node, before any RAS mode takes memory out.
MapTruth expected_memory_map(const MemoryDesc& desc, const std::vector<int>& sockets, u64 tolm,
                             const DiscoveryOptions& options);

// Takes out what the programmed spares and mirrors reserve: a spare DIMM
// row whole; a spare rank, its row's half beside the spare on a quad-rank
// row, a single-rank row whole; every mirror slave's memory. Where the
// registers name a spare or a pair the truth does not allow, the problem
// goes to `problems` (and nothing is taken out for it).
void apply_ras_registers(MapTruth& truth, const DecodeRegisters& regs, std::vector<std::string>& problems);

// ------------------------------------------------------------------ the scene

// One I/O hub as the checks see it.
struct HubView {
  int position = 0;
  const HubDecoderRegisters* decoder = nullptr;
  u32 tolm = 0, tohm_low = 0, tohm_high = 0;  // device 20 function 0: 0xD0, 0xD4, 0xD8
  u64 mmio_high_base = 0;                      // 0x110 bits 15:10 -> 31:26, 0x114 -> 63:32
};

struct MapScene {
  const DramDecoder* decoder = nullptr;     // null: the description has no memory decoders
  DecodeRegisters regs;                      // a copy, taken once
  const MemoryDesc* desc = nullptr;
  std::vector<int> sockets;                  // present processor sockets
  std::vector<HubView> hubs;                 // present I/O hubs
  std::optional<SystemMemoryBytes> smap;     // the node memory map (none: mode 1 did not return)
  MapTruth truth;
  std::vector<std::string> ras_problems;     // spares and pairs the truth does not allow
};

// The scene of a finished run (hubs from the fabric, the map from physical
// memory when `mode1_returned`).
MapScene map_scene(const Machine& m, bool mode1_returned, const DiscoveryOptions& options);

// ------------------------------------------------------------------ the checks

struct MapCheckOptions {
  u64 samples = 1000000;  // random lines of the sampling check (boundaries come on top)
  u64 seed = 1;
  int data_lines = 4;     // lines of each decode piece the data check writes
};

struct MapCheckResult {
  std::string name;
  std::string not_applicable;          // set: the check does not apply, and why
  std::vector<std::string> problems;   // the first differences (empty: passed)
  size_t more = 0;                     // differences beyond those kept
  bool passed() const { return not_applicable.empty() && problems.empty(); }
};

// T10: (a) SAD order and end, (b) coverage, (c) no shared cell (by decode
// piece and by sampling), (d) totals, (e) spares and failed rows out of
// reach of the mappers, (f) every master cell with a distinct slave cell,
// (g) entry counts, (h) hub decoders and tops, (i) MMIO high base, (k) the
// node memory map against the registers.
std::vector<MapCheckResult> check_memory_map(const MapScene& scene, const MapCheckOptions& options);

// The data check: a pattern written through the SADs of one socket over a
// few lines of every decode piece reads back from every other socket and
// sits in the cell the decode names; every line written is restored.
MapCheckResult check_map_data(DramDecoder& decoder, const MapScene& scene, const MapCheckOptions& options);

// The mirror data check: a pattern written through the SADs into lines of
// every mirrored master lands in the master's cell and in its slave copy;
// with the master's DIMM dead the reads still return it (the controller
// answers from the slave). The DIMM is revived and every line restored.
MapCheckResult check_mirror_data(DramDecoder& decoder, const MapScene& scene, const MapCheckOptions& options);

// One line per problem, prefixed by the check's name; nothing for passed
// checks; a check that does not apply is not a problem.
std::vector<std::string> map_problems(const std::vector<MapCheckResult>& results);

// How far the boot got with the map: empty when the map checks apply.
std::string map_not_applicable(const MapScene& scene);

}  // namespace sim
