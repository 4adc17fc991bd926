// The memory map after a boot, as a person reads it: TOLM and TOHM, the
// processor SAD entries with their interleave targets, every branch's TAD
// entries and DIMM mappers, the I/O hub DRAM decoders, usable against
// installed memory, then the map checks (checks/MapChecks.h). And the
// answer to "where does this address go" (--probe).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "boot/HostFirmware.h"
#include "model/Machine.h"

namespace sim {

// Installed memory (the description's DIMMs of the listed sockets) and
// usable memory (the node memory map the boot left), as the memory-map
// section shows them.
struct MemoryTotals {
  bool described = false;  // the description has a memory model
  u64 installed_bytes = 0;
  bool mapped = false;     // mode 1 returned a node memory map
  u32 usable_gb = 0, valid_gb = 0;
};
MemoryTotals memory_totals(const Machine& m, const boot::BootRecord& record);
// The RAS request, capability and the mode in force (lines beginning
// "RAS requested: ", "RAS capability: ", "RAS in force: "), or why unknown.
std::vector<std::string> ras_lines(const Machine& m);

// The memory-map section. `samples`: random lines of the sampling check.
std::string format_memory_map(const Machine& m, const boot::BootRecord& record, u64 samples = 1000000);

// A --probe value: hex with 0x, or decimal, at most 48 bits. Throws
// std::invalid_argument naming what is wrong.
u64 parse_probe_address(const std::string& text);

// Which cell of which DIMM `address` reaches from the first socket that
// decodes DRAM (socket, branch, DDR channel, slot, rank, bank, row, column,
// SMI half), through which SAD, TAD and mapper entries, and where the I/O
// hub sends it; or why no DRAM answers.
std::string format_probe(const Machine& m, u64 address);

}  // namespace sim
