/*
 * Derives from the platform description which RAS modes (mirroring, rank sparing, DDDC) the
 * installed memory allows, and compares that with the CMOS bytes left at the end of a boot.
 * ras_truth builds a per-node table of used rows from expected_branch. It applies the rules that
 * withdraw every mode, then the sparing and DDDC rules, keeping the first reason for each.
 * check_ras_cmos tests the CMOS checksum, the RAS mode and capability bytes, the interleave bit
 * and the cleared self-test request against that truth. ras_summary_lines renders the request,
 * capability and mode in force as report text.
 */
#include "RasChecks.h"

#include <algorithm>
#include <cstdio>

#include "model/SetupDesc.h"
#include "model/devices/Cmos.h"

namespace sim {

namespace {

// A total usable size below this many GB withdraws every mode.
constexpr unsigned kRasMinimumGb = 64;

std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
  return b;
}

// Nodes are numbered socket×2 + branch; for example, node 5 is "CPU3 MBOX1".
std::string node_name(int n) { return "CPU" + std::to_string(n / 2 + 1) + " MBOX" + std::to_string(n & 1); }

// One expected lockstep row of a node, holding the size and SPD geometry codes that rows are
// compared by.
struct RowTruth {
  bool used = false;
  unsigned gb = 0, ranks = 0;
  unsigned row_code = 0, column_code = 0, bank_code = 0, width_code = 0;
};

u8 initial_extended(const Platform& p, u8 index) {
  auto it = p.cmos_extended.find(index);
  return it == p.cmos_extended.end() ? 0 : it->second;
}

// Only bits 1-0 select the mode, so 0x12 reads as mirroring.
const char* mode_name(unsigned mode) {
  switch (mode & 3) {
    case 1: return "rank sparing";
    case 2: return "mirroring";
    case 3: return "DDDC";
    default: return "none";
  }
}

}  // namespace

RasTruth ras_truth(const Platform& platform, const DiscoveryOptions& options, unsigned working_nodes) {
  RasTruth t;
  unsigned listed = 0;
  for (const ProcessorDesc& d : platform.sockets) listed |= 1u << d.socket;
  // The presence register is active low. Without a board value it defaults to the complement of
  // the listed sockets; for example, sockets 0 and 1 give listed 0x3, register 0x0C and present
  // 0x3.
  const u8 reg3 = platform.board.cpu_presence.value_or(static_cast<u8>(~listed & 0x0F));
  t.present = ~reg3 & 0x0F;

  RowTruth rows[8][4];
  // Node n is socket n/2, branch n&1. It contributes only when its socket has a processor, its bit
  // is set in working_nodes, and expected_branch gives status 0.
  for (int n = 0; n < 8; ++n) {
    const int s = n / 2, b = n & 1;
    if (!(listed & (1u << s))) continue;  // no processor: no branch runs
    if (!(working_nodes & (1u << n))) continue;
    const BranchExpect e = expected_branch(platform.memory, s, b, options);
    if (e.status != 0) continue;
    for (int r = 0; r < 4; ++r) {
      const RowExpect& re = e.rows[r];
      if (re.outcome != RowExpect::Outcome::Used) continue;
      RowTruth& rt = rows[n][r];
      // Row r is the channel 0 DIMM at position r&1 of slot r>>1.
      const DimmDesc& dimm = platform.memory.at(SlotId{s, b, 0, r & 1, r >> 1});
      rt.used = true;
      rt.ranks = re.ranks;
      // The size is ranks × rank_size / 4, truncated; for example, 2 ranks of size 32 give 16.
      rt.gb = static_cast<unsigned>(re.ranks * re.rank_size / 4);
      // Geometry codes come from SPD byte 5 bits 5-3 and 2-0, byte 4 bits 6-4 and byte 7 bits 2-0.
      rt.row_code = (dimm.spd[5] >> 3) & 7;
      rt.column_code = dimm.spd[5] & 7;
      rt.bank_code = (dimm.spd[4] >> 4) & 7;
      rt.width_code = dimm.spd[7] & 7;
      t.usable_gb[n] += rt.gb;
    }
    // Nodes holding any memory are counted here for the interleave bit judged in check_ras_cmos.
    if (t.usable_gb[n]) ++t.interleave_nodes;
  }
  auto has = [&](int n) { return t.usable_gb[n] != 0; };

  // Rules that withdraw every mode, in the order the firmware applies them.
  std::string all_reason;
  unsigned total = 0;
  for (int n = 0; n < 8; ++n) total += t.usable_gb[n];
  if (total < kRasMinimumGb) all_reason = "less than 64 GB installed (" + std::to_string(total) + " GB)";
  const unsigned p4 = t.present & 0xF;
  if (all_reason.empty() && p4 != 0x3 && p4 != 0xF)
    all_reason = "processors present " + hex2(p4) + ": only CPU1+CPU2 or all four are supported";
  if (all_reason.empty()) {
    // Whether CPU1 uses MBOX0 only sets the pattern for every present socket. Each socket needs
    // MBOX0 memory, needs MBOX1 populated exactly when CPU1's is, and, with both populated, needs
    // equal sizes.
    const bool single = has(0) && !has(1);
    for (int s = 0; s < 4 && all_reason.empty(); ++s) {
      if (!(p4 & (1u << s))) continue;
      const int n0 = 2 * s, n1 = 2 * s + 1;
      if (!has(n0)) all_reason = "no memory on " + node_name(n0);
      else if (!has(n1) && !single) all_reason = node_name(n1) + " empty while CPU1 uses both branches";
      else if (has(n1) && single) all_reason = node_name(n1) + " populated while CPU1 uses MBOX0 only";
      else if (has(n1) && t.usable_gb[n0] != t.usable_gb[n1])
        all_reason = "CPU" + std::to_string(s + 1) + " MBOX0 and MBOX1 differ in size";
    }
  }
  if (all_reason.empty()) {
    // Each populated node's row r must then match node 0's row r in size. Rows are the outer loop,
    // so the reported difference is in the lowest differing row.
    for (int r = 0; r < 4 && all_reason.empty(); ++r)
      for (int n = 1; n < 8 && all_reason.empty(); ++n)
        if (has(n) && rows[n][r].gb != rows[0][r].gb)
          all_reason = node_name(n) + " row " + std::to_string(r) + " differs from CPU1 MBOX0";
  }
  std::string spare_reason, dddc_reason;
  for (int n = 0; n < 8 && spare_reason.empty(); ++n) {
    if (!has(n)) continue;
    // The maxima are taken per field independently, so a node whose rows each top a different
    // field has no row of the largest geometry and loses sparing.
    unsigned rmax = 0, cmax = 0, bmax = 0, ranks = 0;
    for (const RowTruth& rt : rows[n])
      if (rt.used) {
        rmax = std::max(rmax, rt.row_code), cmax = std::max(cmax, rt.column_code);
        bmax = std::max(bmax, rt.bank_code), ranks += rt.ranks;
      }
    bool largest = false;
    for (const RowTruth& rt : rows[n])
      largest = largest || (rt.used && rt.row_code == rmax && rt.column_code == cmax && rt.bank_code == bmax);
    if (ranks <= 1) spare_reason = node_name(n) + " has a single rank";
    else if (!largest) spare_reason = node_name(n) + " has no row of the largest geometry";
  }
  // DDDC needs width code 0 on every used row; the first node with a non-zero code is named.
  for (int n = 0; n < 8 && dddc_reason.empty(); ++n)
    for (const RowTruth& rt : rows[n])
      if (rt.used && rt.width_code != 0 && dddc_reason.empty()) dddc_reason = node_name(n) + " has non-x4 DIMMs";

  // Mirroring depends only on the all-mode rules, and a reason from those rules replaces the
  // sparing and DDDC reasons.
  t.mirror_reason = all_reason;
  t.spare_reason = all_reason.empty() ? spare_reason : all_reason;
  t.dddc_reason = all_reason.empty() ? dddc_reason : all_reason;
  t.mirror = t.mirror_reason.empty();
  t.spare = t.spare_reason.empty();
  t.dddc = t.dddc_reason.empty();
  return t;
}

std::vector<std::string> check_ras_cmos(const Platform& platform, const Cmos& cmos, const DiscoveryOptions& options,
                                        unsigned working_nodes) {
  std::vector<std::string> out;
  const RasTruth t = ras_truth(platform, options, working_nodes);
  auto ext = [&](u8 i) { return static_cast<unsigned>(cmos.extended(i)); };
  unsigned sum = 0;
  // 16-bit sum of 0x40-0x5D, compared with the high and low checksum bytes; for example, thirty
  // bytes of 0xFF sum to 0x1DE2.
  for (unsigned i = 0x40; i <= 0x5D; ++i) sum += ext(static_cast<u8>(i));
  sum &= 0xFFFF;
  const unsigned stored = ext(kCmosChecksumHigh) << 8 | ext(kCmosChecksumLow);
  if (stored != sum) {
    char b[96];
    std::snprintf(b, sizeof b, "CMOS checksum 0x5E/0x5F is 0x%04X, the bytes 0x40-0x5D sum to 0x%04X", stored, sum);
    out.push_back(b);
  }
  // The request comes from the power-on value. For example, request 2 with mirroring capable and
  // sparing not expects 0x12.
  const unsigned request = initial_extended(platform, kCmosRasMode) & 3;
  const unsigned want49 = request | (t.mirror ? 0x10 : 0) | (t.spare ? 0x04 : 0);
  if (ext(kCmosRasMode) != want49)
    out.push_back("CMOS 0x49 is " + hex2(ext(kCmosRasMode)) + ", the memory installed gives " + hex2(want49) +
                  " (request " + std::to_string(request) + ", mirror " + (t.mirror ? "capable" : "not: " + t.mirror_reason) +
                  ", spare " + (t.spare ? "capable" : "not: " + t.spare_reason) + ")");
  // Bit 0 of 0x54 means DDDC capable and bit 2 means any mode capable; bits above 2 are ignored.
  const unsigned want54 = (t.dddc ? 0x01 : 0) | ((t.mirror || t.spare || t.dddc) ? 0x04 : 0);
  if ((ext(kCmosRasCapable) & 0x07) != want54)
    out.push_back("CMOS 0x54 bits 2-0 are " + hex2(ext(kCmosRasCapable) & 7) + ", the memory installed gives " +
                  hex2(want54) + " (DDDC " + (t.dddc ? "capable" : "not: " + t.dddc_reason) + ")");
  // The interleave bit must be set only with 2, 4 or 8 nodes holding memory, so 6 nodes expect bit
  // 0.
  const bool interleave = t.interleave_nodes == 2 || t.interleave_nodes == 4 || t.interleave_nodes == 8;
  if (((ext(0x0E) >> 6) & 1) != (interleave ? 1u : 0u))
    out.push_back("CMOS 0x0E bit 6 (node interleave capable) is " + std::to_string((ext(0x0E) >> 6) & 1) + " with " +
                  std::to_string(t.interleave_nodes) + " nodes holding memory");
  // Any set request bit 2-0 left in 0x7E at the end is reported.
  if (ext(kCmosExtendedTest) & 0x07)
    out.push_back("CMOS 0x7E is " + hex2(ext(kCmosExtendedTest)) + ": the extended test request (bits 2-0) was not taken");
  return out;
}

std::vector<std::string> ras_summary_lines(const Platform& platform, const Cmos& cmos, const DiscoveryOptions& options) {
  // working_nodes is omitted here, so the declaration's default applies.
  const RasTruth t = ras_truth(platform, options);
  const unsigned request = initial_extended(platform, kCmosRasMode) & 3;
  const bool interleave = initial_extended(platform, kCmosInterleave) & 1;
  // Bit 4 of the power-on 0x49 marks that a previous boot recorded mirroring as capable. Without
  // it, mirroring is not in force even when capable.
  const bool mirror_last_boot = initial_extended(platform, kCmosRasMode) & 0x10;
  std::vector<std::string> out;
  out.push_back(std::string("RAS requested: ") + mode_name(request) + "; node interleave " +
                (interleave ? "requested" : "not requested (branch pairs)"));
  auto cap = [](const char* what, bool ok, const std::string& why) {
    return std::string(what) + (ok ? " capable" : " withdrawn: " + why);
  };
  out.push_back("RAS capability: " + cap("mirroring", t.mirror, t.mirror_reason) + "; " +
                cap("rank sparing", t.spare, t.spare_reason) + "; " + cap("DDDC", t.dddc, t.dddc_reason));
  std::string in_force = "none";
  if (request == 1 && t.spare) in_force = "rank sparing";
  if (request == 3 && t.dddc) in_force = "DDDC";
  if (request == 2 && t.mirror) in_force = mirror_last_boot ? "mirroring" : "none (mirroring needs a boot that records the capability first)";
  // The unrecorded-mirroring text differs from "none" and is kept. Other withdrawn requests
  // become, for example, "none (DDDC withdrawn)".
  if (request != 0 && in_force == "none") in_force = std::string("none (") + mode_name(request) + " withdrawn)";
  out.push_back("RAS in force: " + in_force + "; CMOS now 0x49 = " + hex2(cmos.extended(kCmosRasMode)) +
                ", 0x54 = " + hex2(cmos.extended(kCmosRasCapable)));
  return out;
}

}  // namespace sim
