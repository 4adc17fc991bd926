/*
 * Predicts, from the memory description, how the firmware's DIMM discovery should end on each
 * branch, then compares that prediction with the discovery list found in memory; it also checks
 * the chosen DDR clock, the common timings, the SPD EEPROMs and the SMBus traffic. expected_dimm
 * judges one slot from its SPD bytes, and expected_branch feeds those verdicts through a BranchSim
 * stage by stage (CRC, detection, compatibility, lockstep, clock). Any stage can end the branch
 * with a status. The checks read the list through DiscoveryListBytes and return one string per
 * mismatch, an empty vector meaning passed. common_timings_from_trace builds the ChosenTimings
 * that check_common_timings consumes.
 */
#include "DimmChecks.h"

#include "model/Machine.h"

#include <algorithm>
#include <cstdio>

#include "SystemMemoryMap.h"
#include "model/devices/SystemMemory.h"
#include "model/memory/SpdDecode.h"

namespace sim {

namespace {

// Gives "0x" and at least `digits` upper-case hex digits: hex(0x4B) is "0x4B" and hex(0x4019, 4)
// is "0x4019". Sixteen bytes hold "0x", eight digits and the terminator for any u32 when digits is
// at most 8.
std::string hex(u32 v, int digits = 2) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*X", digits, v);
  return b;
}

// The SPD bytes the firmware reads from every slot, in its order.
constexpr u8 kSpdList[] = {2,   3,   4,   5,   6,   7,   8,   11,  12,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,
                           24,  25,  26,  27,  28,  29,  31,  32,  33,  62,  63,  64,  74,  70,  117, 118, 122, 123, 124,
                           125, 71,  65,  66,  67,  119, 120, 121, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138,
                           139, 140, 141, 142, 143, 144, 145, 146, 147, 131, 136, 137, 69,  148, 149, 6};

// Linear search over the list. spd_answers uses it to decide whether a NACK on a given byte can
// stop the firmware's reads at all.
bool in_spd_list(int byte) { return std::find(std::begin(kSpdList), std::end(kSpdList), byte) != std::end(kSpdList); }

// The SPD bytes the firmware sees: another slot's when the slot's reads
// come from there.
const SpdBytes& visible_spd(const MemoryDesc& desc, const DimmDesc& d) {
  // A redirected slot is judged on the other slot's bytes, but its own faults still decide whether
  // it answers (see expected_branch).
  if (d.faults.reads_from) return desc.at(*d.faults.reads_from).spd;
  return d.spd;
}

// DRAM technology table: device width, row bits, column bits, density
// (256 Mbit units); the bank code is 0 (8 banks) for every entry.
struct Technology {
  // One table row: device width in bits, row and column address bits, and density in 256 Mbit
  // units.
  int width, rows, columns, density;
};
// The index into this table is what technology_of returns and what DimmExpect::tech stores;
// lockstep pairs must have equal indices.
constexpr Technology kTechnologies[8] = {{8, 13, 10, 2}, {4, 13, 11, 2}, {8, 14, 10, 4},  {4, 14, 11, 4},
                                         {8, 15, 10, 8}, {4, 15, 11, 8}, {8, 16, 10, 16}, {4, 16, 11, 16}};
// The x4 entry with density 16, that is 16 × 256 Mbit = 4 Gbit per device.
constexpr int kTech4GbitX4 = 7;

// Decodes the device width from the low bits of byte 7 (1 → x8, 0 → x4, anything else → 0, which
// matches no entry), rows and columns from byte 5, and bank code and density from byte 4; returns
// the matching index or -1. Example: b[5] = 0x19 gives rows 3 + 12 = 15 and columns 1 + 9 = 10,
// and b[4] = 0x03 gives density 8 with bank code 0; with x8 this is entry 4.
int technology_of(const SpdBytes& b) {
  const int width = (b[7] & 7) == 1 ? 8 : ((b[7] & 7) == 0 ? 4 : 0);
  const int rows = (b[5] >> 3) + 12, columns = (b[5] & 7) + 9, banks = (b[4] >> 4) & 7;
  const int density = 1 << (b[4] & 0xF);
  for (int i = 0; i < 8; ++i) {
    const Technology& t = kTechnologies[i];
    // Every entry needs bank code 0, so any nonzero bank code yields -1.
    if (t.width == width && t.rows == rows && t.columns == columns && banks == 0 && t.density == density) return i;
  }
  return -1;
}

// Whether a slot's SPD answers the firmware's reads (each read retried once).
bool spd_answers(const DimmDesc& d) {
  // An empty or silent slot never answers.
  if (!d.present || d.faults.silent) return false;
  // A negative nack_times means the slot NACKs forever. A single NACK is absorbed by the retry, so
  // the read fails only at two or more.
  const bool nacks_twice = d.faults.nack_times < 0 || d.faults.nack_times >= 2;
  // The slot is lost only when the NACKed byte is one the firmware reads; a negative nack_byte
  // means no byte NACKs.
  return !(d.faults.nack_byte >= 0 && nacks_twice && in_spd_list(d.faults.nack_byte));
}

// Status a disable reports when it empties the branch. finish keeps the record filled for 0x4019
// but not for 0x4016.
u32 branch_status_of(u8 type) { return type == kFailInvalid ? 0x4019 : 0x4016; }

// One DIMM slot while discovery runs, as the Part's rules treat it.
struct SlotState {
  // Set in the reading pass only; disable consults it to decide whether slot 0 still holds the
  // channel.
  bool seen = false;     // its SPD answered
  // Cleared at detection and set again only for slots accepted there; a disable clears it too.
  bool present = false;  // accepted so far
  // Set by disable or by a lockstep mismatch; a lockstep failure leaves `present` set.
  bool failed = false;
  // Failure type recorded with `failed`.
  u8 type = 0;
  DimmExpect expect;
  // Set in the lockstep stage for both partners of a pair; finish lists a row as counted only when
  // this is set.
  bool ranks_enabled = false;
  // The pair's rank size in 256 MB units, twice one DIMM's rank size.
  int pair_rank_size = 0;
  int pair_ranks = 0;
};

// Working state of one branch: its eight slots indexed [SMI channel][DDR channel][slot], which
// channels still hold DIMMs, and the expectation being built. The stages mutate it in order.
struct BranchSim {
  SlotState s[2][2][2];  // smi, ddr, slot
  // Set while reading when any slot of the channel answers; only disable clears it.
  bool has_dimms[2][2] = {};  // smi, ddr
  BranchExpect out;

  // Counts how often each code should be logged; code 0 is ignored.
  void warn(u16 code) {
    if (code) out.warnings[code]++;
  }
  // Judged on SMI channel 0's flags only.
  bool branch_has_dimms() const { return has_dimms[0][0] || has_dimms[0][1]; }
  // The firmware's channel disable: the same DDR channel on both SMI
  // channels; scope 0 takes slot 0 and slot 1, 1 slot 1, 3 the channel.
  // Returns the branch status when nothing is left, else 0.
  u32 disable(int ddr, int scope, u8 type) {
    // A disable always hits the same DDR channel on both SMI channels.
    for (int c = 0; c < 2; ++c) {
      // Marks the slot failed with the type and withdraws its acceptance.
      auto fail = [&](int slot) {
        s[c][ddr][slot].failed = true;
        s[c][ddr][slot].type = type;
        s[c][ddr][slot].present = false;
      };
      // Callers pass the slot index as scope, so a failure in slot 0 also takes slot 1, while a
      // failure in slot 1 takes only slot 1; any scope other than 0 and 3 behaves like 1.
      if (scope == 3 || scope == 0) {
        fail(0);
        fail(1);
        has_dimms[c][ddr] = false;
      } else {
        fail(1);
        // Slot 0 counts as absent when its SPD gave nothing: during the
        // scan SMI channel 1's slot-0 DIMM is not accepted yet, and taking
        // its present flag would empty a channel that holds a good DIMM.
        if (s[c][ddr][0].failed || !s[c][ddr][0].seen) has_dimms[c][ddr] = false;
      }
    }
    // Example: a CRC disable of DDR 0 while DDR 1 of SMI channel 0 holds no DIMMs returns 0x4016,
    // or 0x4019 for kFailInvalid; while DDR 1 still has DIMMs it returns 0 and the stage goes on.
    return branch_has_dimms() ? 0 : branch_status_of(type);
  }
};

}  // namespace

// Report text for a verdict; "?" for a value outside the enum.
const char* dimm_verdict_name(DimmVerdict v) {
  switch (v) {
    case DimmVerdict::Empty: return "empty";
    case DimmVerdict::Good: return "good";
    case DimmVerdict::RawCard: return "unsupported raw card";
    case DimmVerdict::NotRegistered: return "not a registered DIMM";
    case DimmVerdict::Invalid: return "not usable";
    case DimmVerdict::NoTechnology: return "no matching DRAM technology";
    case DimmVerdict::X4On4Gbit: return "4 Gbit x4 devices not supported here";
    case DimmVerdict::CrcMismatch: return "SPD CRC mismatch";
    case DimmVerdict::TooSlow: return "too slow for every DDR frequency";
  }
  return "?";
}

// Runs the tests in a fixed order and the first failing one sets the verdict, warning and failure
// type: answering, CRC (only when asked), registered type, organisation and timing, x4 on 4 Gbit,
// technology table, raw card, speed. A slot that does not answer gets the default DimmExpect
// untouched.
DimmExpect expected_dimm(const DimmDesc& d, const DiscoveryOptions& o) {
  DimmExpect e;
  if (!spd_answers(d)) return e;
  const SpdBytes& b = d.spd;
  const SpdDecoded t = decode_spd(b);
  // Recorded before any rejection, so it stays 0 only when the time base is invalid.
  e.tck_min_mtb = t.time_base_valid ? t.tck_min.mtb : 0;
  if (o.spd_check_and_protect && spd_crc(b) != spd_stored_crc(b))
    return e.verdict = DimmVerdict::CrcMismatch, e.warning = kWarnSpdCrc, e.failure_type = kFailSpdCrc, e;
  // NotRegistered carries no failure type: detection only warns and ends the branch with 0x4019.
  if (b[3] != 1) return e.verdict = DimmVerdict::NotRegistered, e.warning = kWarnNotRegistered, e;
  const int rank_code = b[7] >> 3;
  const bool organisation = b[2] == 0x0B && (rank_code == 0 || rank_code == 1 || rank_code == 3) && b[8] == 0x0B;
  // Byte 11 must also be 8 or 16, the time base valid and tCKmin at most 30 MTB units.
  if (!organisation || (b[11] != 8 && b[11] != 16) || !t.time_base_valid || e.tck_min_mtb > 30)
    return e.verdict = DimmVerdict::Invalid, e.warning = kWarnDimmUnusable, e.failure_type = kFailInvalid, e;
  e.tech = technology_of(b);
  // Tested before the -1 case. The warning tells which side is type 1: both gives kWarnX4OnBoth,
  // only mb_type gives kWarnX4OnMb1, only cpu_type gives kWarnX4OnModel14.
  if (e.tech == kTech4GbitX4 && (o.cpu_type == 1 || o.mb_type == 1)) {
    e.warning = o.cpu_type == 1 && o.mb_type == 1 ? kWarnX4OnBoth : (o.mb_type == 1 ? kWarnX4OnMb1 : kWarnX4OnModel14);
    return e.verdict = DimmVerdict::X4On4Gbit, e.failure_type = kFailInvalid, e;
  }
  if (e.tech < 0)
    return e.verdict = DimmVerdict::NoTechnology, e.warning = kWarnDimmUnusable, e.failure_type = kFailInvalid, e;
  const Technology& tech = kTechnologies[e.tech];
  // Bits 3-5 of byte 7 plus one.
  e.ranks = ((b[7] >> 3) & 7) + 1;
  // Density × 32 MB per 256 Mbit × bus width (8 << low bits of byte 8) / device width, in 256 MB
  // units. Example: entry 4 (x8, density 8) with b[8] = 0x0B: 8 × 32 × 64 / 8 = 2048 MB, /256 = 8.
  e.rank_size = u8((tech.density * 32 * (8 << (b[8] & 7)) / tech.width) / 256);
  // Raw card codes 0-8 and 21 pass. A rejected card only warns later; it carries no failure type.
  const int raw_card = b[62] & 0x1F;
  if (raw_card > 8 && raw_card != 21) return e.verdict = DimmVerdict::RawCard, e.warning = kWarnDimmUnusable, e;
  // A TooSlow DIMM passes detection and compatibility and ends the branch only at the clock stage.
  e.verdict = e.tck_min_mtb > 20 ? DimmVerdict::TooSlow : DimmVerdict::Good;
  return e;
}

// Reads the branch's eight slots, then runs the stages in the firmware's order; each may end early
// through finish with a status. The result holds the status, the expected rows of SMI channel 0,
// warning counts and whether any slot answered.
BranchExpect expected_branch(const MemoryDesc& desc, int socket, int branch, const DiscoveryOptions& o) {
  BranchSim sim;
  auto slot_of = [&](int c, int d, int k) { return SlotId{socket, branch, c, d, k}; };
  // Reading: a slot that answers has SPD data; its DDR channel has DIMMs.
  for (int c = 0; c < 2; ++c)
    for (int d = 0; d < 2; ++d)
      for (int k = 0; k < 2; ++k) {
        const DimmDesc& dimm = desc.at(slot_of(c, d, k));
        // A copy keeps the slot's own faults while the judged SPD bytes are swapped for the
        // visible ones.
        DimmDesc seen_as = dimm;
        seen_as.spd = visible_spd(desc, dimm);
        SlotState& st = sim.s[c][d][k];
        st.expect = expected_dimm(seen_as, o);
        st.seen = spd_answers(dimm);
        // any_dimm stays set even when the DIMM is rejected later.
        if (st.seen) sim.has_dimms[c][d] = true, sim.out.any_dimm = true;
      }
  auto finish = [&](u32 status) {
    sim.out.status = status;
    // The record is filled after success and after the failures that
    // still report their DIMMs.
    sim.out.record_filled = status == 0 || status == 0x4019;
    if (!sim.out.record_filled) {
      sim.out.warnings.clear();
      return;
    }
    // The rows of SMI channel 0 as the record shows them: counted rows
    // with ranks enabled, failed slots appended.
    for (int d = 0; d < 2; ++d)
      for (int k = 0; k < 2; ++k) {
        const SlotState& st = sim.s[0][d][k];
        // Row index is d + 2k, so row 1 is DDR 1 slot 0, matching row_name.
        RowExpect& r = sim.out.rows[d + 2 * k];
        // Lockstep-failed partners keep `present` and ranks_enabled, so they appear as counted
        // Failed rows with their sizes.
        if (st.present && st.ranks_enabled) {
          r.outcome = st.failed ? RowExpect::Outcome::Failed : RowExpect::Outcome::Used;
          r.failure_type = st.failed ? st.type : 0;
          r.counted = true;
          r.ranks = st.pair_ranks;
          r.rank_size = st.pair_rank_size;
        } else if (!st.present && st.failed) {
          r.outcome = RowExpect::Outcome::Failed;
          r.failure_type = st.type;
        }
      }
  };
  // CRC check (when asked): a mismatch takes the whole DDR channel.
  for (int c = 0; c < 2; ++c)
    for (int d = 0; d < 2; ++d)
      for (int k = 0; k < 2; ++k) {
        SlotState& st = sim.s[c][d][k];
        // A CRC verdict exists only for slots that answered with spd_check_and_protect set.
        if (!st.seen || st.expect.verdict != DimmVerdict::CrcMismatch) continue;
        sim.warn(kWarnSpdCrc);
        // Scope 3 drops the whole DDR channel on both SMI channels; finish runs, then sim.out is
        // returned.
        if (const u32 status = sim.disable(d, 3, kFailSpdCrc)) return finish(status), sim.out;
      }
  // Detection: registered DDR3 modules with the expected organisation.
  bool wrong_type = false, accepted = false, any_seen = false;
  for (int c = 0; c < 2; ++c)
    for (int d = 0; d < 2; ++d)
      for (int k = 0; k < 2; ++k) {
        SlotState& st = sim.s[c][d][k];
        // break, not continue: once a disable has emptied the channel, its remaining slot is
        // skipped too, including slot 1 after slot 0 was disabled.
        if (!sim.has_dimms[c][d]) break;  // emptied by a disable: its other slot goes with it
        if (st.failed) continue;
        // Resetting here means only slots accepted in this stage count in the later stages.
        st.present = false;
        if (!st.seen) continue;
        any_seen = true;
        const DimmVerdict v = st.expect.verdict;
        if (v == DimmVerdict::NotRegistered) {
          sim.warn(kWarnNotRegistered);
          wrong_type = true;
        } else if (v == DimmVerdict::Invalid) {
          sim.warn(kWarnDimmUnusable);
          // The slot index is the scope: slot 0 takes both slots, slot 1 only itself.
          if (const u32 status = sim.disable(d, k, kFailInvalid)) return finish(status), sim.out;
        } else {
          st.present = true;
          accepted = true;
        }
      }
  // One unregistered module ends the branch with 0x4019 even when others were accepted, and the
  // record is still filled.
  if (wrong_type) return finish(0x4019), sim.out;
  // 0x400B when some slot answered but none was accepted, 0x4016 when none answered.
  if (!accepted) return finish(any_seen ? 0x400B : 0x4016), sim.out;
  // Compatibility: the technology table, the raw card, the buffer and
  // processor limits.
  accepted = false;
  // DDR channels are visited from 1 down to 0. The order decides which warnings are counted before
  // a disable ends the branch.
  for (int c = 0; c < 2; ++c)
    for (int d = 1; d >= 0; --d)
      for (int k = 0; k < 2; ++k) {
        SlotState& st = sim.s[c][d][k];
        if (!sim.has_dimms[c][d]) break;
        if (!st.present) continue;
        const DimmVerdict v = st.expect.verdict;
        if (v == DimmVerdict::X4On4Gbit || v == DimmVerdict::NoTechnology) {
          sim.warn(st.expect.warning);
          // Once disabled, the slot is no longer present, so the loop moves on.
          if (const u32 status = sim.disable(d, k, kFailInvalid)) return finish(status), sim.out;
          continue;
        }
        // An unsupported raw card is only warned about and stays accepted.
        if (v == DimmVerdict::RawCard) sim.warn(kWarnDimmUnusable);
        accepted = true;
      }
  if (!accepted) return finish(0x400B), sim.out;
  // Lockstep: slot 0 on both SMI channels, identical partners.
  bool good_pair = false;
  // Each DDR channel holding DIMMs on either SMI channel is paired slot by slot across the SMI
  // channels.
  for (int d = 0; d < 2; ++d) {
    if (!sim.has_dimms[0][d] && !sim.has_dimms[1][d]) continue;
    for (int k = 0; k < 2; ++k) {
      SlotState& a = sim.s[0][d][k];
      SlotState& b = sim.s[1][d][k];
      if (!a.present && !b.present) continue;
      // Slot 0 must be present on both SMI channels. Each missing side logs one warning, the DDR
      // channel is disabled on both, and its status is ignored, so the branch continues to the
      // good_pair test.
      const bool missing0[2] = {!sim.s[0][d][0].present, !sim.s[1][d][0].present};
      if (missing0[0] || missing0[1]) {
        for (int c = 0; c < 2; ++c)
          if (missing0[c]) sim.warn(kWarnSlot0Missing);
        sim.disable(d, 3, kFailLockstep);
        break;
      }
      // Partners match only when both are present with equal rank counts and technology indices.
      const bool pair = a.present && b.present && a.expect.ranks == b.expect.ranks && a.expect.tech == b.expect.tech;
      // Sizes come from SMI channel 1's DIMM when present, else from channel 0's. Example:
      // rank_size 8 gives pair_rank_size 16.
      const SlotState& sized = b.present ? b : a;
      for (SlotState* st : {&a, &b}) {
        st->ranks_enabled = true;
        st->pair_ranks = sized.expect.ranks;
        st->pair_rank_size = 2 * sized.expect.rank_size;
      }
      if (pair) {
        good_pair = true;
      } else {
        // Both partners fail with kFailLockstep but remain present; the branch goes on if another
        // pair is good.
        for (SlotState* st : {&a, &b}) st->failed = true, st->type = kFailLockstep;
        sim.warn(kWarnLockstep);
      }
    }
  }
  // Without one matching pair the branch ends with 0x4005.
  if (!good_pair) return finish(0x4005), sim.out;
  // The clock: no DDR frequency is slow enough above tCKmin 20.
  for (int c = 0; c < 2; ++c)
    for (int d = 0; d < 2; ++d)
      for (int k = 0; k < 2; ++k)
        if (sim.s[c][d][k].present && sim.s[c][d][k].expect.tck_min_mtb > 20) return finish(0x4011), sim.out;
  // Reached only when no present slot, lockstep-failed ones included, has tCKmin above 20 MTB.
  finish(0);
  return sim.out;
}

// ------------------------------------------------------------- checks

// Through the DRAM decoders once the map is programmed.
DiscoveryListBytes DiscoveryListBytes::read(const Machine& m) { return DiscoveryListBytes(physical_bytes(m, kAddress, kSize)); }

namespace {

struct RowEntry {
  // Position of the entry in the record, used to find its bytes again with l.row.
  int index;  // entry index in the record
  bool valid, failed;
  u8 type;
};

// Counted rows first, then the failed-slot entries (valid 0, failed set).
std::map<int, RowEntry> row_entries(const DiscoveryListBytes& l, u32 br, std::vector<std::string>& out,
                                    const std::string& who) {
  using L = DiscoveryListBytes;
  // Maps row number to entry. Entries past the count are taken only when flagged failed;
  // out-of-range counts and row numbers, counted entries not valid, and duplicates are reported, a
  // later duplicate replacing the earlier one.
  std::map<int, RowEntry> rows;
  const int counted = l.byte(br + L::kNumOfDimms);
  if (counted > int(L::kMaxRows)) out.push_back(who + ": " + std::to_string(counted) + " DIMM rows counted, at most 4");
  for (int k = 0; k < int(L::kMaxRows); ++k) {
    const u32 r = l.row(br, k);
    const bool valid = l.byte(r + L::kValid) != 0, failed = l.byte(r + L::kFailed) != 0;
    if (k >= counted && !failed) continue;
    const int number = l.byte(r + L::kRowNumber);
    // Entries with row numbers above 3 are kept out of the map, so callers only see rows 0-3.
    if (number > 3) {
      out.push_back(who + ": row entry " + std::to_string(k) + " has row number " + std::to_string(number));
      continue;
    }
    if (k < counted && !valid) out.push_back(who + ": counted row entry " + std::to_string(k) + " is not valid");
    if (rows.count(number)) out.push_back(who + ": row " + std::to_string(number) + " listed twice");
    rows[number] = {k, valid, failed, l.byte(r + L::kFailureType)};
  }
  return rows;
}

// SPD bytes 117-121, 128-145, 146 and 147, in the record's order.
std::vector<int> ident_bytes() {
  // 25 indices in total: five from 117-121, then twenty from 128-147.
  std::vector<int> v;
  for (int n = 117; n <= 121; ++n) v.push_back(n);
  for (int n = 128; n <= 147; ++n) v.push_back(n);
  return v;
}

std::string row_name(int socket, int branch, int row) {
  return "S" + std::to_string(socket) + ".Br" + std::to_string(branch) + " row " + std::to_string(row) + " (Ddr" +
         std::to_string(row & 1) + ".D" + std::to_string(row >> 1) + ")";
}

// Codes outside this set are ignored when the log is checked.
bool is_discovery_warning(u16 code) {
  for (u16 c : {kWarnDimmUnusable, kWarnLockstep, kWarnSetupDisable, kWarnNotRegistered, kWarnMoreRanksInSlot1,
                kWarnSlot0Missing, kWarnSpdCrc, kWarnX4OnMb1, kWarnX4OnModel14, kWarnX4OnBoth})
    if (c == code) return true;
  return false;
}

// A server whose working branches have both buffer types keeps one type:
// with the model 15 processor the MB1 branches end with 0x400B and an empty
// record, with the model 14 processor the MB2 branches.
bool disabled_for_mixed_buffers(const MemoryDesc& desc, int socket, int branch, const DiscoveryOptions& o) {
  // Buffer index (s × 2 + b) × 2: socket 1, branch 1 reads buffers[6].
  auto type_of = [&](int s, int b) { return desc.buffers[(s * 2 + b) * 2].type; };
  bool mb1 = false, mb2 = false;
  // Only branches predicted to pass with DIMMs count, so each call runs expected_branch nine
  // times.
  for (int s = 0; s < 4; ++s)
    for (int b = 0; b < 2; ++b) {
      const BranchExpect e = expected_branch(desc, s, b, o);
      if (e.status != 0 || !e.any_dimm) continue;
      (type_of(s, b) == BufferType::MB1 ? mb1 : mb2) = true;
    }
  if (!mb1 || !mb2) return false;
  // With cpu_type 1 the MB2 branches are dropped, otherwise the MB1 branches.
  const BufferType dropped = o.cpu_type == 1 ? BufferType::MB2 : BufferType::MB1;
  const BranchExpect e = expected_branch(desc, socket, branch, o);
  return e.status == 0 && e.any_dimm && type_of(socket, branch) == dropped;
}

}  // namespace

std::vector<std::string> check_dimm_discovery(const MemoryDesc& desc, const DiscoveryListBytes& l, int socket,
                                              const DiscoveryOptions& o) {
  using L = DiscoveryListBytes;
  std::vector<std::string> out;
  // Negative when the list holds no hub record for the socket.
  const int h = l.hub_of_socket(socket);
  if (h < 0) {
    // Init mode 1 leaves a socket without memory out of the list.
    const bool empty = expected_branch(desc, socket, 0, o).status == 0x4016 &&
                       expected_branch(desc, socket, 1, o).status == 0x4016;
    // Only a socket whose branches both end with 0x4016, in mode 1, may be missing from the list.
    if (empty && l.byte(L::kMode) == 1) return {};
    return {"socket " + std::to_string(socket) + ": no hub record in the discovery list"};
  }
  for (int b = 0; b < 2; ++b) {
    const std::string who = "S" + std::to_string(socket) + ".Br" + std::to_string(b);
    const u32 br = l.branch(h, b);
    const BranchExpect e = expected_branch(desc, socket, b, o);
    const u32 status = l.dword(br + L::kStatus);
    // A branch dropped for mixed buffers only needs status 0x400B; its rows and warnings are not
    // checked.
    if (disabled_for_mixed_buffers(desc, socket, b, o)) {
      if (status != 0x400B)
        out.push_back(who + ": status " + hex(status, 4) + ", the other buffer type stays: must end with 0x400B");
      continue;
    }
    // A predicted failure status must match exactly. A predicted success only rules out the
    // statuses discovery's own stages produce.
    if (e.status != 0 && status != e.status)
      out.push_back(who + ": status " + hex(status, 4) + ", discovery must end it with " + hex(e.status, 4));
    // (0x4011 also comes from a processor ratio too low for the DDR clock.)
    if (e.status == 0 && e.any_dimm &&
        (status == 0x4005 || status == 0x4016 || status == 0x4019 || status == 0x400B))
      out.push_back(who + ": status " + hex(status, 4) + ", but its DIMMs pass discovery");
    if (status == 0x4017) continue;  // riser absent: no stage ran
    // Rows and warnings are checked only when a filled record is predicted and the status is one
    // that leaves the record filled.
    if (!e.record_filled || (status != 0 && status != 0x4019 && status != 0x4002 && status != 0x4003 &&
                             status != 0x4004 && status != 0x401A && status != 0x4022))
      continue;

    // Rows.
    const std::map<int, RowEntry> rows = row_entries(l, br, out, who);
    for (int row = 0; row < 4; ++row) {
      const RowExpect& want = e.rows[row];
      const std::string name = row_name(socket, b, row);
      auto it = rows.find(row);
      // An expected empty row must not appear, neither counted nor as a failed entry.
      if (want.outcome == RowExpect::Outcome::Empty) {
        if (it != rows.end()) out.push_back(name + ": listed, but it holds no DIMM the branch can report");
        continue;
      }
      if (it == rows.end()) {
        out.push_back(name + (want.outcome == RowExpect::Outcome::Used ? ": good pair missing from the record"
                                                                        : ": rejected pair missing from the record"));
        continue;
      }
      const RowEntry& got = it->second;
      const u32 r = l.row(br, got.index);
      // A rejected row needs the failed flag and the predicted failure type; its sizes are not
      // checked.
      if (want.outcome == RowExpect::Outcome::Failed) {
        if (!got.failed) out.push_back(name + ": not marked failed, expected failure type " + std::to_string(want.failure_type));
        else if (got.type != want.failure_type)
          out.push_back(name + ": failure type " + std::to_string(got.type) + ", expected " +
                        std::to_string(want.failure_type));
        continue;
      }
      // A good pair: valid, not failed, true ranks and sizes, the EEPROMs' identification.
      if (!got.valid || got.failed)
        out.push_back(name + ": good pair recorded " + (got.valid ? "" : "not valid ") +
                      (got.failed ? "failed (type " + std::to_string(got.type) + ")" : ""));
      // Each rank has an (enabled, size) byte pair from kRanks; exactly the first want.ranks are
      // enabled and carry the pair's size.
      for (int k = 0; k < 4; ++k) {
        const bool enabled = l.byte(r + L::kRanks + 2 * k) != 0;
        const int size = l.byte(r + L::kRanks + 2 * k + 1);
        if (enabled != (k < want.ranks))
          out.push_back(name + ": rank " + std::to_string(k) + (enabled ? " enabled" : " not enabled") + ", the DIMMs have " +
                        std::to_string(want.ranks) + " ranks");
        if (k < want.ranks && size != want.rank_size)
          out.push_back(name + ": rank " + std::to_string(k) + " size " + std::to_string(size) +
                        " (256 MB units), the pair's rank is " + std::to_string(want.rank_size));
      }
      const std::vector<int> ident = ident_bytes();
      for (int c = 0; c < 2; ++c) {
        // Row bit 0 selects the DDR channel, bit 1 the slot, on each SMI channel in turn.
        const SlotId id{socket, b, c, row & 1, row >> 1};
        const SpdBytes& spd = visible_spd(desc, desc.at(id));
        const u8 organisation = l.byte(r + L::kOrganisation + 2 * c);
        // Bits 3-5 must hold the rank count itself (1, 2 or 4), bits 0-2 the width code from SPD
        // byte 7.
        if (((organisation >> 3) & 7) != want.ranks || (organisation & 7) != (spd[7] & 7))
          out.push_back(name + " SMI channel " + std::to_string(c) + ": organisation byte " + hex(organisation) +
                        ", expected " + std::to_string(want.ranks) + " ranks and width code " + std::to_string(spd[7] & 7));
        // SPD byte 5 shifted left by two, truncated to 8 bits, ORed with byte 4's bank code plus
        // one. Example: byte 5 0x19, bank code 0 gives 0x64 | 1 = 0x65.
        const u8 addressing = u8(spd[5] << 2 | (((spd[4] >> 4) & 3) + 1));
        if (l.byte(r + L::kAddressing + 2 * c) != addressing)
          out.push_back(name + " SMI channel " + std::to_string(c) + ": addressing byte " +
                        hex(l.byte(r + L::kAddressing + 2 * c)) + ", expected " + hex(addressing));
        // Only the first mismatching identification byte is reported, one message per SMI channel.
        for (size_t n = 0; n < ident.size(); ++n) {
          const u8 got_byte = l.byte(l.ident(br, got.index, c) + u32(n));
          if (got_byte != spd[ident[n]]) {
            out.push_back(name + " SMI channel " + std::to_string(c) + ": identification byte (SPD " +
                          std::to_string(ident[n]) + ") " + hex(got_byte) + ", the EEPROM holds " + hex(spd[ident[n]]));
            break;
          }
        }
        // The SPD image the board saves with the branch: the bytes the
        // firmware read are the EEPROM's (bytes it never reads stay 0).
        for (int n : kSpdList) {
          // The saved image is indexed DDR × 2 + slot, unlike the row number: row 1 maps to 2 and
          // row 2 to 1.
          const u8 saved = l.spd(br, c, (row & 1) * 2 + (row >> 1), n);
          if (saved != spd[n]) {
            out.push_back(name + " SMI channel " + std::to_string(c) + ": saved SPD byte " + std::to_string(n) + " " +
                          hex(saved) + ", the EEPROM holds " + hex(spd[n]));
            break;
          }
        }
        // Little-endian: bytes 117 and 118 for the manufacturer, 122-125 for the serial number.
        const u16 manufacturer = u16(spd[117] | spd[118] << 8);
        if (l.word(r + L::kManufacturer + 2 * c) != manufacturer)
          out.push_back(name + " SMI channel " + std::to_string(c) + ": manufacturer " +
                        hex(l.word(r + L::kManufacturer + 2 * c), 4) + ", the EEPROM says " + hex(manufacturer, 4));
        const u32 serial = u32(spd[122]) | u32(spd[123]) << 8 | u32(spd[124]) << 16 | u32(spd[125]) << 24;
        if (l.dword(r + L::kSerial + 4 * c) != serial)
          out.push_back(name + " SMI channel " + std::to_string(c) + ": serial number " +
                        hex(l.dword(r + L::kSerial + 4 * c), 8) + ", the EEPROM says " + hex(serial, 8));
      }
    }

    // Warnings: the expected codes at least as often, no other discovery
    // warning, each located on this socket and branch.
    const u32 count = l.dword(br + L::kWarningLog);
    // A count beyond kWarningMax means the entries cannot be trusted, so this branch's warnings
    // are skipped.
    if (count > L::kWarningMax) {
      out.push_back(who + ": warning log count " + std::to_string(count));
      continue;
    }
    std::map<u16, int> found;
    for (u32 k = 0; k < count; ++k) {
      const u32 entry = l.dword(br + L::kWarningLog + 4 + 4 * k);
      // Low half is the code, high half the location: socket in bits 9 and up, branch in bit 8;
      // where 0x0300 means socket 1, branch 1.
      const u16 code = u16(entry), where = u16(entry >> 16);
      if (!is_discovery_warning(code)) continue;
      found[code]++;
      if ((where >> 9) != socket || ((where >> 8) & 1) != b)
        out.push_back(who + ": warning " + std::to_string(code) + " located at socket " + std::to_string(where >> 9) +
                      " branch " + std::to_string((where >> 8) & 1));
    }
    // Expected counts are minima; extra occurrences of an expected code pass.
    for (const auto& [code, n] : e.warnings)
      if (found[code] < n)
        out.push_back(who + ": warning " + std::to_string(code) + " logged " + std::to_string(found[code]) +
                      " times, expected " + std::to_string(n));
    // The lookups above insert zero counts for codes never logged, hence the n > 0 test.
    for (const auto& [code, n] : found)
      if (n > 0 && !e.warnings.count(code))
        out.push_back(who + ": unexpected warning " + std::to_string(code) + (n > 1 ? " x" + std::to_string(n) : ""));
  }
  return out;
}

// Only branches predicted to pass are checked, and only their Used rows, against the period the
// branch's frequency index selects.
std::vector<std::string> check_dimm_clock(const MemoryDesc& desc, const DiscoveryListBytes& l, int socket,
                                          const DiscoveryOptions& o) {
  using L = DiscoveryListBytes;
  std::vector<std::string> out;
  const int h = l.hub_of_socket(socket);
  if (h < 0) return out;
  for (int b = 0; b < 2; ++b) {
    const BranchExpect e = expected_branch(desc, socket, b, o);
    if (e.status != 0) continue;
    const u32 br = l.branch(h, b);
    const std::string who = "S" + std::to_string(socket) + ".Br" + std::to_string(b);
    const int index = l.byte(br + L::kFrequency);
    // The index must fall inside kDdrTck.
    if (index >= int(kDdrTck.size())) {
      out.push_back(who + ": DDR frequency index " + std::to_string(index) + " is none of 0-4");
      continue;
    }
    // kDdrTck is in 1/8 ns, so × 125 gives picoseconds; a table value of 12 would mean 1500 ps.
    const u32 tck_ps = kDdrTck[index] * 125;
    for (int row = 0; row < 4; ++row) {
      if (e.rows[row].outcome != RowExpect::Outcome::Used) continue;
      for (int c = 0; c < 2; ++c) {
        const DimmDesc& dimm = desc.at(SlotId{socket, b, c, row & 1, row >> 1});
        const SpdDecoded t = decode_spd(visible_spd(desc, dimm));
        if (t.tck_min.ps > tck_ps)
          out.push_back(row_name(socket, b, row) + " SMI channel " + std::to_string(c) + ": clock period " +
                        std::to_string(tck_ps) + " ps (index " + std::to_string(index) + ") below its tCKmin " +
                        std::to_string(t.tck_min.ps) + " ps");
      }
    }
  }
  return out;
}

// Each present EEPROM's bytes are compared with its power-on copy, every changed byte reported.
std::vector<std::string> check_spd_unchanged(const MemorySystem& memory, const DiscoveryOptions& o) {
  std::vector<std::string> out;
  for (int i = 0; i < kMemSlotCount; ++i) {
    const SlotId id = SlotId::from_index(i);
    const SpdEeprom* e = memory.eeprom(id);
    if (!e) continue;
    const SpdBytes& now = e->bytes();
    const SpdBytes& before = e->power_on_bytes();
    for (int n = 0; n < 256; ++n)
      if (now[n] != before[n])
        out.push_back(id.name() + ": SPD byte " + std::to_string(n) + " is " + hex(now[n]) + ", was " + hex(before[n]));
    // Reported when the stored CRC changed, or when it matched at power on and no longer does; a
    // mismatch present since power on is not reported.
    if (spd_stored_crc(now) != spd_stored_crc(before) || (spd_crc(before) == spd_stored_crc(before) &&
                                                         spd_crc(now) != spd_stored_crc(now)))
      out.push_back(id.name() + ": SPD CRC no longer matches its bytes");
    // A newly set permanent write protect is allowed only when the test was asked for and the slot
    // was writable.
    const bool may_protect = o.spd_check_and_protect && e->desc().faults.write_protect == WriteProtect::Writable;
    if (e->pswp() && !e->pswp_at_power_on() && !may_protect)
      out.push_back(id.name() + ": permanent write protect set, but the write-protect test was not asked for");
  }
  return out;
}

std::vector<std::string> check_smbus_log(const MemorySystem& memory, const DiscoveryOptions& o) {
  std::vector<std::string> out;
  // Consecutive byte-2 reads per (socket, branch, address) of an empty slot.
  std::map<std::array<int, 3>, int> presence_reads;
  std::array<int, 3> last_key{-1, -1, -1};
  for (const SmbusLogEntry& t : memory.smbus_log()) {
    // Bus collisions are reported whichever engine ran the transfer.
    if (t.result == SmbusResult::Collision)
      out.push_back("while the BMC owns the SPD bus: " + t.describe());
    if (t.engine != SmbusEngine::Processor || t.branch < 0) continue;
    // Bit 0, the read/write bit, is dropped. In the address groups 0xA0, 0x60 and 0x30, low bits
    // 1-3 give SMI channel, DDR channel and slot: 0xA6 is channel 1, DDR 1, slot 0.
    const u8 a = t.address & 0xFE;
    const u8 high = a & 0xF0;
    if (high != 0xA0 && high != 0x60 && high != 0x30) continue;
    const u8 low = a & 0x0F;
    const SlotId id{t.socket, t.branch, (low >> 1) & 1, (low >> 2) & 1, (low >> 3) & 1};
    const bool read = smbus_is_read(t.transfer);
    const std::array<int, 3> key{t.socket, t.branch, a};
    if (high == 0xA0 && !read) {
      // The only SPD write allowed is a byte write to command 59, and only when the protect test
      // was asked for.
      const bool byte59_test = o.spd_check_and_protect && t.transfer == SmbusTransfer::WriteByte && t.command == 59;
      if (!byte59_test) out.push_back("SPD write: " + t.describe());
    }
    // Any traffic to a populated slot passes, but it still ends a presence run.
    if (memory.eeprom(id)) {
      last_key = key;
      continue;
    }
    // An empty slot: only the reads that find it empty.
    const bool presence = high == 0xA0 && t.transfer == SmbusTransfer::ReadByte && t.command == 2;
    const bool sync = high == 0xA0 && t.transfer == SmbusTransfer::ReadByte && t.command == 12;
    if (presence) {
      int& run = presence_reads[key];
      // Three byte-2 reads to the same empty slot with nothing between them report on the third.
      run = last_key == key ? run + 1 : 1;
      if (run > 2) out.push_back("empty slot " + id.name() + " read for presence a third time in a row: " + t.describe());
    } else if (!sync) {
      out.push_back("empty slot " + id.name() + ": " + t.describe());
    }
    last_key = key;
  }
  return out;
}

// The common timings each branch chose, from the firmware's trace lines
// ("MRC - Common tCL/nCL = 0078/0006"; host fibers only: the image keeps
// its trace channel silent), by socket and branch, as clock counts.
ChosenTimings common_timings_from_trace(const Machine& m) {
  // Each processor's START line sets the branch it is running, and its later "Common" lines are
  // filed under that branch; lines before any START are ignored.
  ChosenTimings out;
  std::map<int, std::pair<int, int>> current;  // by processor: the branch it runs
  for (const TraceLine& t : m.trace_lines()) {
    int socket = 0, branch = 0;
    if (std::sscanf(t.text.c_str(), "MRC - FbdHostInit[START(CPU%d,MEM%d)]", &socket, &branch) == 2) {
      current[t.cpu] = {socket, branch};
      continue;
    }
    auto at = current.find(t.cpu);
    if (at == current.end() || t.text.rfind("MRC - Common ", 0) != 0) continue;
    char name[16] = {};
    unsigned a = 0, b = 0;
    // The paired form stores the second hex value under "n" plus the t-name: "MRC - Common tCL/nCL
    // = 0078/0006" stores nCL = 6. The single form stores its hex value under the name as written.
    if (std::sscanf(t.text.c_str(), "MRC - Common t%15[A-Za-z]/n%*[A-Za-z] = %x/%x", name, &a, &b) == 3)
      out[at->second][std::string("n") + name] = b;
    else if (std::sscanf(t.text.c_str(), "MRC - Common %15[A-Za-z0-9] = %x", name, &a) == 2)
      out[at->second][name] = a;
  }
  return out;
}

// Each chosen count times tCK against every used DIMM's truth: the CAS
// latency in the DIMM's set with CL x tCK >= tAA, and n x tCK >= tRCD,
// tRP, tRAS, tRC, tWR, tWTR, tRTP, tRRD, tRFC.
std::vector<std::string> check_common_timings(const MemoryDesc& desc, const DiscoveryListBytes& list,
                                              const ChosenTimings& chosen) {
  using L = DiscoveryListBytes;
  // Walks the hubs in the list and their branches with status 0 and a valid frequency index; the
  // keys are the list's hub-id and branch-id bytes.
  std::vector<std::string> out;
  for (int h = 0; h < list.num_hubs() && h < int(L::kMaxHubs); ++h) {
    const int socket = list.byte(list.hub(h) + L::kHubId);
    for (int b = 0; b < 2; ++b) {
      const u32 br = list.branch(h, b);
      const int index = list.byte(br + L::kFrequency);
      if (list.dword(br + L::kStatus) != 0 || index >= 5) continue;
      const std::string who = "S" + std::to_string(socket) + ".Br" + std::to_string(list.byte(br + L::kBranchId));
      auto it = chosen.find({socket, list.byte(br + L::kBranchId)});
      if (it == chosen.end()) {
        out.push_back(who + ": no common timings in the trace");
        continue;
      }
      const BranchTimings& t = it->second;
      // A timing missing from the trace reads as 0 and so fails every requirement with a nonzero
      // time.
      auto n = [&t](const char* k) { auto f = t.find(k); return f == t.end() ? 0u : f->second; };
      const u32 tck = kDdrTck[index];
      for (int k = 0; k < 4; ++k) {
        const int row = list.byte(list.row(br, k) + L::kRowNumber);
        // Only valid, not failed entries are checked, at the slots their row numbers name.
        if (!list.byte(list.row(br, k) + L::kValid) || list.byte(list.row(br, k) + L::kFailed)) continue;
        for (int c = 0; c < 2; ++c) {
          const DimmDesc& dimm = desc.at(SlotId{socket, list.byte(br + L::kBranchId), c, row & 1, row >> 1});
          const SpdDecoded d = decode_spd(dimm.spd);
          const std::string where = who + " row " + std::to_string(row) + " Ch" + std::to_string(c) + ": ";
          if (!spd_supports_cl(d, n("nCL"))) out.push_back(where + "CL " + std::to_string(n("nCL")) + " not in the DIMM's CAS set");
          const std::pair<const char*, const SpdTime*> need[] = {{"nCL", &d.taa},  {"nRCD", &d.trcd}, {"nRP", &d.trp},
                                                                 {"nRAS", &d.tras}, {"nRC", &d.trc},   {"nWR", &d.twr},
                                                                 {"nWTR", &d.twtr}, {"nRTP", &d.trtp}, {"nRRD", &d.trrd},
                                                                 {"nRFC", &d.trfc}};
          // Counts × tCK are compared in 1/8 ns: with tCK 12, nRCD 6 gives 72, short of a tRCD of
          // 100.
          for (const auto& [k2, time] : need)
            if (n(k2) * tck < time->mtb)
              out.push_back(where + k2 + " " + std::to_string(n(k2)) + " x tCK " + std::to_string(tck) +
                            " (1/8 ns) is shorter than the DIMM's " + std::to_string(time->mtb));
        }
      }
    }
  }
  return out;
}

}  // namespace sim
