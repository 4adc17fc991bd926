/*
 * Writes the links section of the boot report. For every socket in the channel scope and each of
 * its two branches it shows the SMI link's training state and counts, each channel's failover and
 * injected dead lanes, each buffer port's DIMMs, timings and rank mode registers, and the memory
 * controller's refresh settings. After that it runs the link and DDR channel checks through the
 * shared report verdict. The discovery list is read only when mode 1 returned. Without it, the
 * branch status and rank-in-use flags come from a default BranchInUse, and the DDR channel checks
 * are reported as not applying.
 */
#include "LinksReport.h"

#include "Verdict.h"

#include <bit>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "checks/ChannelChecks.h"
#include "checks/SmiLinkChecks.h"
#include "model/devices/Cmos.h"
#include "model/devices/Uncore.h"
#include "model/memory/MemorySystem.h"

namespace sim {

namespace {

// Zero-padded to at least digits hex digits: hx(0x3, 1) gives "0x3" and hx(0x3A, 8) gives
// "0x0000003A"; wider values print all their digits.
std::string hx(u32 v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*X", digits, v);
  return b;
}

const char* state_name(SmiState s) {
  switch (s) {
    case SmiState::Reset: return "reset";
    case SmiState::DisableB: return "disableB";
    case SmiState::Calibrate: return "calibrate";
    case SmiState::Training: return "training";
    case SmiState::Active: return "active";
  }
  return "?";
}

// The description's dead lanes for one channel as text. A dead_clock above 1 is cleared before the
// failover wording is taken and is added afterwards as "both clock lanes". When more than one lane
// is dead in either direction, the wording is replaced by a list, so dead_nb 0b101 gives "NB 0, NB
// 2".
std::string dead_text(const SmiChannelTruth& t) {
  SmiChannelTruth dead = t;
  if (t.dead_clock > 1) dead.dead_clock = 0;
  std::string s = failover_text(failover_bits(dead));
  // Several dead lanes one way are not failover bits: list them all.
  if (std::popcount(t.dead_nb) > 1 || std::popcount(t.dead_sb) > 1) {
    s.clear();
    for (int n = 0; n < kSmiNorthboundLanes; ++n)
      if ((t.dead_nb >> n) & 1) s += (s.empty() ? "NB " : ", NB ") + std::to_string(n);
    for (int n = 0; n < kSmiSouthboundLanes; ++n)
      if ((t.dead_sb >> n) & 1) s += (s.empty() ? "SB " : ", SB ") + std::to_string(n);
    if (t.dead_clock == 1) s += (s.empty() ? "" : ", ") + std::string("clock");
    if (s.empty()) s = "none";
  }
  // Replaces a "none" instead of appending to it, so "none" becomes "both clock lanes".
  if (t.dead_clock > 1) s = (s == "none" ? "" : s + ", ") + "both clock lanes";
  if (t.heal_after_power_cycles > 0) s += " (heal after " + std::to_string(t.heal_after_power_cycles) + " power cycles)";
  return s;
}

// Records the result under the section "links" in the shared report verdict and prints it through
// that verdict.
void show_checks(std::ostringstream& os, const char* name, const std::vector<std::string>& problems,
                 const std::string& not_applicable) {
  report_verdict().show(os, "links", name, problems, not_applicable);
}

// One DDR port of a buffer: its state and its ranks.
void show_port(std::ostringstream& os, const MemoryBuffer& buf, int port, const BranchInUse& use,
               const DdrClock& clock) {
  const u8 p = static_cast<u8>(port);
  const BufferTimings t = buffer_timings(buf, port);
  bool dimms = false;
  // A port counts as populated when either of its two slots holds a DIMM; otherwise only "no DIMM"
  // is printed.
  for (int sl = 0; sl < 2; ++sl) dimms |= buf.dimm(port, sl).present;
  os << "        Ddr" << port << ": ";
  if (!dimms) {
    os << "no DIMM\n";
    return;
  }
  std::string used;
  for (int sl = 0; sl < 2; ++sl)
    if (buf.dimm(port, sl).present)
      used += std::string(used.empty() ? "" : " ") + "D" + std::to_string(sl) + " " +
              std::to_string(buf.dimm(port, sl).ranks) + "R" + (use.ranks[port][sl] ? " in use" : " not in use");
  os << used << "; DRAM reset " << (buf.dram_reset(port) ? "held" : "off") << ", CKE " << hx(buf.clock_enables(port), 1)
     << ", auto-refresh " << (t.auto_refresh ? "on" : "off") << ", interval " << t.interval;
  // Interval times 45000 divided by the clock ratio, rounded to nearest, then truncated to ns:
  // interval 100 at ratio 9 gives (4500000 + 4) / 9 = 500000, which prints as 500 ns. This is
  // skipped when the clock is unknown.
  if (clock.known()) os << " (" << (u64(t.interval) * 45000 + clock.ratio / 2) / clock.ratio / 1000 << " ns)";
  os << ", nRFC " << t.nrfc << "\n";
  os << "          timings: nWR " << t.nwr << " nRC " << t.nrc << " nRCD " << t.nrcd << " nRP " << t.nrp
     << "; read to write " << t.read_to_write << ", write to read " << t.write_to_read;
  if (t.has_ras_rtp) os << ", nRAS " << t.nras << " nRTP " << t.nrtp;
  os << "; OdtRdCtl " << hx(buf.peek(p, 4, 0x60), 8) << " OdtWrCtl " << hx(buf.peek(p, 4, 0x64), 8) << "\n";
  // Ranks with the same state and mode registers on one line.
  std::map<std::string, std::string> groups;
  std::vector<std::string> order;
  for (int sl = 0; sl < 2; ++sl)
    for (int r = 0; r < 4; ++r) {
      // Slot sl's ranks are numbered sl * 4 + r, so slot 0 holds ranks 0 to 3 and slot 1 holds
      // ranks 4 to 7.
      const MemoryBuffer::RankState& rs = buf.rank(port, sl * 4 + r);
      if (!rs.exists) continue;
      std::string state = rs.initialised ? "initialised" : "not initialised";
      for (int k = 0; k < 4; ++k)
        state += ", " + (rs.mr_seen[k] ? mr_text(k, rs.mr[k]) : "MR" + std::to_string(k) + " never written");
      const std::string name = "D" + std::to_string(sl) + ".R" + std::to_string(r);
      auto [it, fresh] = groups.insert({state, name});
      if (fresh) order.push_back(state);
      else it->second += " " + name;
    }
  for (const std::string& state : order) os << "          " << groups[state] << ": " << state << "\n";
}

}  // namespace

std::string format_links(const Machine& m, const boot::BootRecord& record) {
  std::ostringstream os;
  const MemorySystem* memory = m.find_device<MemorySystem>();
  // Returns this single line when the description has no MemorySystem device, and no checks are
  // run.
  if (!memory) return "  this description has no memory model\n";
  std::unique_ptr<DiscoveryListBytes> list;
  // The list is read only when mode 1 returned; otherwise it stays null and is passed on as
  // nullptr.
  if (record.mode1_returned) list = std::make_unique<DiscoveryListBytes>(DiscoveryListBytes::read(m));
  const SmiLinks& links = memory->links();
  os << "  power-good cycles " << power_good_cycles(m) << ", SMI retrain counter (CMOS 0x76) ";
  // "?" is printed when the machine has no Cmos device.
  if (const Cmos* cmos = m.find_device<Cmos>()) os << int(cmos->extended(0x76));
  else os << "?";
  os << "\n";
  for (int s : channel_scope(m).sockets) {
    const Uncore* u = m.uncore(s);
    // A socket without an uncore is skipped without any line.
    if (!u) continue;
    os << "  socket " << s << "\n";
    for (int b = 0; b < 2; ++b) {
      // A branch has a link when either of its two channels has a buffer.
      const bool has_link = memory->buffer(s, b, 0) || memory->buffer(s, b, 1);
      os << "    branch " << b << ": ";
      if (!has_link) {
        os << "no memory buffer\n";
        continue;
      }
      const BranchInUse use = list ? branch_in_use(*list, s, b) : BranchInUse{};
      // The status is printed only for a branch that appears in the discovery list.
      if (use.listed) os << "status " << hx(use.status, 8) << ", ";
      const DdrClock clock = ddr_clock(m, s, b);
      os << clock.name();
      if (clock.known()) os << ", SMI byte " << hx(clock.smi_byte, 2);
      os << "; link " << (links.trained(s, b) ? "trained" : "not trained") << " (state "
         << state_name(links.state(s, b)) << ")";
      int trainings = 0, retrains = 0;
      const SmiTrainingRecord* last = nullptr;
      // Full trainings and fast-reset retrains are counted apart. last ends on the final full
      // training in list order, and only its failure is printed.
      for (const SmiTrainingRecord& t : links.trainings())
        if (t.socket == s && t.branch == b) {
          (t.fast_reset ? retrains : trainings)++;
          if (!t.fast_reset) last = &t;
        }
      os << ", " << trainings << " training(s), " << retrains << " fast-reset retrain(s)\n";
      if (last && !last->passed) os << "      last training failed: " << last->why << "\n";
      const SmiBranchLinkDesc& truth = memory->desc().links.at(s, b);
      for (int c = 0; c < 2; ++c) {
        const u32 fo = memory->links().failover(s, b, c);
        os << "      Ch" << c << ": failover " << failover_text(fo) << "; dead lanes " << dead_text(truth.channel[c])
           << "\n";
        const MemoryBuffer* buf = memory->buffer(s, b, c);
        if (!buf) {
          os << "        no memory buffer\n";
          continue;
        }
        for (int p = 0; p < 2; ++p) show_port(os, *buf, p, use, clock);
      }
      // The branch's refresh registers are 0x1000 apart, while the two registers given to
      // mc_refresh_interval_ps are 0x800 apart.
      const u32 a = u->regs().peek(static_cast<u16>(0x2AF0 + 0x1000 * b));
      const u32 c2 = u->regs().peek(static_cast<u16>(0x2AF4 + 0x1000 * b));
      const McRefresh r = decode_mc_refresh(a, c2);
      os << "      refresh: MC 0x2AF0 " << hx(a, 8) << " (rank bits " << hx(r.rank_bits, 4) << ", RfrTimeUnitLog2 "
         << r.unit_log2 << ", RfrPeriod " << r.period << "), MC 0x2AF4 " << hx(c2, 8) << " (" << r.ranks_per_tick
         << " rank(s) per tick)";
      const std::optional<u64> interval = mc_refresh_interval_ps(
          r, u->regs().peek(static_cast<u16>(0xC050 + 0x800 * b)), u->regs().peek(static_cast<u16>(0xC264 + 0x800 * b)));
      // The interval is in picoseconds and is printed truncated to ns; it is left out when no
      // interval can be derived.
      if (interval) os << "; each rank every " << *interval / 1000 << " ns on average";
      os << "\n";
    }
  }
  os << "  checks:\n";
  std::string why;
  // The link checks run even without a discovery list, but the DDR checks below need one, so the
  // function returns early when it is missing.
  std::vector<std::string> p = check_smi_links(m, list.get(), record.mode1_returned, &why);
  show_checks(os, "SMI links: failover, warnings, retries (T5)", p, why);
  if (!list) {
    os << "    DDR channels (T3, T7, T8): do not apply: mode 1 did not return, no discovery list\n";
    return os.str();
  }
  // why is cleared before each check so that one check's not-applicable reason does not carry over
  // to the next.
  why.clear();
  p = check_channel_timings(m, *list, &why);
  show_checks(os, "timings at the real clock (T3)", p, why);
  why.clear();
  p = check_rank_state(m, *list, &why);
  show_checks(os, "rank state and stray DRAM commands (T7)", p, why);
  why.clear();
  p = check_refresh(m, *list, &why);
  show_checks(os, "refresh (T8)", p, why);
  return os.str();
}

}  // namespace sim
