/*
 * Judges memory RAS support from the gathered SystemMemory map and the CPU presence mask, one
 * check per function, each tracing its verdict. Node n belongs to CPU n/2+1 and MBOX n&1, and the
 * checks compare nodes' Usable sizes and DimmRow entries against CPU1's. EvaluateRasCapability
 * runs every check and folds the results into a RasCapability. The two CMOS byte builders and the
 * checksum return values for the caller to store rather than writing CMOS themselves.
 */
#include "RasChecks.h"

#include "../frame/Print.h"

namespace sillet {

namespace {

// Sockets walked by CheckMboxPopulation; with two MBOXes each this covers nodes 0 to 7, and bit s
// of the presence mask is socket s.
constexpr u32 kSockets = 4;
// Compared directly with map.TotalMemory, which the trace text reads as 64 GB.
constexpr u16 kRasMinimumGb = 64;

// Module organisation byte of a row (SMI channel 0): bits 5:3 rank count,
// bits 2:0 device width code (0 = x4).
u8 Organisation(const DimmRowMap& row) { return row.Geometry[1]; }
// Example: organisation byte 0x10 gives (0x10 >> 3) & 7 = 2 ranks; 0x08 gives 1.
u32 RankCount(const DimmRowMap& row) { return (Organisation(row) >> 3) & 7; }
// A row counts only when valid and not marked failed; the rank and width checks ignore the rest.
bool InUse(const DimmRowMap& row) { return row.Valid != 0 && row.Failed == 0; }
// Node index n is socket n/2, MBOX n&1; a node with Usable 0 is treated as unpopulated.
bool HasMemory(const SystemMemory& map, u32 node) { return map.Node[node].Usable != 0; }

}  // namespace

bool CheckTotalMemory(const SystemMemory& map) {
  // Exactly 64 passes; 63 fails.
  if (map.TotalMemory >= kRasMinimumGb) {
    TraceMessage(TRACE_BIOS, "BIOS - 64GB or more total system memory installed.\n");
    return true;
  }
  TraceMessage(TRACE_BIOS, "BIOS - Less than 64GB total system memory. *RAS NOT supported*\n");
  return false;
}

bool CheckCpuPopulation(u8 present) {
  // Only the low nibble (sockets 0 to 3) is looked at: 0x3 and 0xF pass, while any other pattern,
  // such as 0x1 or 0x7, fails.
  switch (present & 0x0F) {
    case 0x3:
      TraceMessage(TRACE_BIOS, "BIOS - Supported CPU population of CPU1 & CPU2 installed.\n");
      return true;
    case 0xF:
      TraceMessage(TRACE_BIOS, "BIOS - Supported CPU population of CPU1, CPU2, CPU3 & CPU4 installed.\n");
      return true;
    default:
      TraceMessage(TRACE_BIOS, "BIOS - Unsupported CPU population installed. *RAS NOT supported*\n");
      return false;
  }
}

bool IsSingleMboxConfig(const SystemMemory& map) {
  // Only CPU1's nodes 0 and 1 decide; both empty or both populated return false.
  if (HasMemory(map, 0) && !HasMemory(map, 1)) {
    TraceMessage(TRACE_BIOS, "BIOS - CPU1 has a valid single MBOX config for memory RAS.  Just MBOX0 has memory.\n");
    return true;
  }
  TraceMessage(TRACE_BIOS,
               "BIOS - CPU1 does NOT have a valid single MBOX config for memory RAS. Two MBOX config may be possilbe.\n");
  return false;
}

bool CheckMboxPopulation(const SystemMemory& map, u8 present) {
  // CPU1's layout is the reference that every present socket must match.
  const bool single = IsSingleMboxConfig(map);
  for (u32 s = 0; s < kSockets; ++s) {
    const u32 cpu = s + 1;
    if ((present & (1u << s)) == 0) {
      TraceMessage(TRACE_BIOS, "BIOS - CPU%i not present.\n", cpu);
      continue;
    }
    const NodeMemory& mbox0 = map.Node[s * 2];
    const NodeMemory& mbox1 = map.Node[s * 2 + 1];
    // MBOX0 must be populated on every present socket, whatever the layout.
    if (mbox0.Usable == 0) {
      TraceMessage(TRACE_BIOS, "BIOS - No memory installed for CPU%i MBOX0.  *RAS NOT supported*\n", cpu);
      return false;
    }
    // An empty MBOX1 is accepted only when CPU1 is single-MBOX; CPU1 itself passes here in that
    // case because single is then true.
    if (mbox1.Usable == 0) {
      TraceMessage(TRACE_BIOS, "BIOS - No memory installed for CPU%i MBOX1.\n", cpu);
      if (!single) {
        TraceMessage(TRACE_BIOS, "BIOS - CPU1 has two memory risers. CPU%i has a single riser.  *RAS NOT supported*\n",
                     cpu);
        return false;
      }
      continue;
    }
    // Both MBOXes populated is allowed only when CPU1 also has two.
    if (single) {
      TraceMessage(TRACE_BIOS, "BIOS - CPU1 has a single riser.  CPU%i has two risers.  *RAS NOT supported*\n", cpu);
      return false;
    }
    // Sizes must match exactly; Usable 32 against 16 fails.
    if (mbox0.Usable != mbox1.Usable) {
      TraceMessage(TRACE_BIOS, "BIOS - CPU%i MBOX0 and MBOX1 have different memory size.  *RAS NOT supported*\n", cpu);
      return false;
    }
    TraceMessage(TRACE_BIOS, "BIOS - CPU%i MBOX0 and MBOX1 have identical memory size.\n", cpu);
  }
  TraceMessage(TRACE_BIOS, "BIOS - Installed CPUs MBOX population supports memory RAS.\n");
  return true;
}

bool CheckIdenticalDimmRows(const SystemMemory& map) {
  // Rows form the outer loop, so the lowest mismatching row index fails first. Node 0 is the
  // reference and is never itself checked for memory.
  for (u32 r = 0; r < kNodeDimmRows; ++r) {
    for (u32 n = 1; n < MAX_MEMORY_NODES; ++n) {
      const u32 cpu = n / 2 + 1, mbox = n & 1;
      // Empty nodes are skipped for each row, so their message repeats once per row.
      if (!HasMemory(map, n)) {
        TraceMessage(TRACE_BIOS, "BIOS - CPU%i MBOX%i DimmRow[%d] is for an unpopulated CPU.\n", cpu, mbox, r);
        continue;
      }
      if (map.Node[n].Row[r].SizeGb != map.Node[0].Row[r].SizeGb) {
        TraceMessage(TRACE_BIOS, "BIOS - CPU%i MBOX%i DimmRow[%d] does not match CPU1 MBOX0. *RAS NOT supported*\n", cpu,
                     mbox, r);
        return false;
      }
    }
  }
  TraceMessage(TRACE_BIOS, "BIOS - MBOXs have identical DIMM population.\n");
  return true;
}

bool CheckSpareRanks(const SystemMemory& map) {
  for (u32 n = 0; n < MAX_MEMORY_NODES; ++n) {
    // Empty nodes neither pass nor fail this check.
    if (!HasMemory(map, n)) continue;
    const u32 cpu = n / 2 + 1, mbox = n & 1;
    // Bit 0 of the node's SpareCapability must be set.
    if ((map.SpareCapability[n] & 1) == 0) {
      TraceMessage(TRACE_BIOS, "BIOS - CPU%i MBOX%i NOT rank spare capable. *RAS Sparing NOT supported*\n", cpu, mbox);
      return false;
    }
    u32 ranks = 0;
    for (u32 r = 0; r < kNodeDimmRows; ++r)
      if (InUse(map.Node[n].Row[r])) ranks += RankCount(map.Node[n].Row[r]);
    // Ranks are summed over in-use rows: two single-rank rows give 2 and pass, one dual-rank row
    // gives 2 and passes, a lone single-rank row gives 1 and fails.
    if (ranks <= 1) {
      TraceMessage(TRACE_BIOS, "BIOS - CPU%i MBOX%i only has one Rank. *RAS Sparing NOT supported*\n", cpu, mbox);
      return false;
    }
  }
  TraceMessage(TRACE_BIOS, "BIOS - All MBOXes have two or more ranks for sparing.\n");
  return true;
}

bool CheckX4Devices(const SystemMemory& map) {
  for (u32 n = 0; n < MAX_MEMORY_NODES; ++n) {
    if (!HasMemory(map, n)) continue;
    for (u32 r = 0; r < kNodeDimmRows; ++r) {
      const DimmRowMap& row = map.Node[n].Row[r];
      // Width code bits 2:0 must be 0 (x4) on every in-use row of every populated node; the first
      // other code fails.
      if (InUse(row) && (Organisation(row) & 7) != 0) {
        TraceMessage(TRACE_BIOS, "BIOS - CPU%i MBOX%i has non- x4 device installed. *RAS DDDC NOT supported*\n",
                     n / 2 + 1, n & 1);
        return false;
      }
    }
  }
  TraceMessage(TRACE_BIOS, "BIOS - All MBOXes have x4 devices only for DDDC.\n");
  return true;
}

RasCapability EvaluateRasCapability(const SystemMemory& map, u8 present) {
  // Every mode starts allowed; each check result is held in a variable before combining, so all
  // four run and log.
  RasCapability cap = {true, true, true};
  const bool total = CheckTotalMemory(map);
  const bool cpus = CheckCpuPopulation(present);
  const bool mboxes = CheckMboxPopulation(map, present);
  const bool rows = CheckIdenticalDimmRows(map);
  // Any failure among the first four clears all three modes; the later checks can only clear
  // further and never restore a mode.
  if (!total || !cpus || !mboxes || !rows) cap = {false, false, false};
  if (!CheckSpareRanks(map)) cap.spare = false;
  if (!CheckX4Devices(map)) cap.dddc = false;
  return cap;
}

u8 RasModeCmosByte(u8 old, const RasCapability& cap) {
  // Example: old 0x17 with mirror and spare gives 0x03 | 0x10 | 0x04 = 0x17; with no capability
  // the same old byte gives 0x03.
  return static_cast<u8>((old & 0x03) | (cap.mirror ? 0x10 : 0) | (cap.spare ? 0x04 : 0));
}

u8 RasCapableCmosByte(u8 old, const RasCapability& cap) {
  // Any allowed mode sets bit 2, so DDDC alone also sets it.
  const bool any = cap.mirror || cap.spare || cap.dddc;
  // Example: old 0xFF with only DDDC gives 0xF8 | 0x01 | 0x04 = 0xFD; with nothing allowed it
  // gives 0xF8.
  return static_cast<u8>((old & ~0x07u) | (cap.dddc ? 0x01 : 0) | (any ? 0x04 : 0));
}

u16 CmosSetupChecksum(const u8* bytes) {
  u16 sum = 0;
  // bytes must have at least 30 readable entries; the largest sum, 30 × 255 = 7650, fits in 16
  // bits.
  for (u32 i = 0; i < 30; ++i) sum = static_cast<u16>(sum + bytes[i]);
  return sum;
}

}  // namespace sillet
