/*
 * Judges the SMI links after a boot against the description's lane truth. expected_link turns each
 * channel's dead lanes into three results: whether the link can train, the failover register
 * values (via failover_bits) and the warning 11 locations. A channel's dead lanes count as cleared
 * once it has healed after enough power-good cycles. check_smi_links compares these, for every
 * branch with buffers, with the model's trained state and failover registers, and with the branch
 * record's status and warning log read from the discovery list (failover_warnings).
 * power_good_cycles feeds both the heal rule and the retry limit.
 */
#include "SmiLinkChecks.h"

#include <bit>
#include <cstdio>

#include "model/Machine.h"
#include "model/devices/Cmos.h"
#include "model/devices/Uncore.h"
#include "model/memory/MemorySystem.h"

namespace sim {

namespace {

std::string hex(u32 v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*X", digits, v);
  return b;
}

constexpr u16 kWarnFailover = 11;
constexpr u32 kLinkFailure = 0x4001;
constexpr u8 kRetrainCounter = 0x76;
constexpr int kMaxPowerGoodCycles = 3;

// Renders an (a, b, c) location. A clock lane stored as 0xF gets no lane number: (1, 2, 0xF) gives
// "Ch1 clock lane", while (0, 1, 5) gives "Ch0 NB lane 5".
std::string warning_text(const std::tuple<int, int, int>& w) {
  const auto [a, b, c] = w;
  const char* group = b == 1 ? "NB lane " : b == 0 ? "SB lane " : b == 2 ? "clock lane" : "group ? lane ";
  return "Ch" + std::to_string(a) + " " + group + (b == 2 && c == 0xF ? std::string() : std::to_string(c));
}

}  // namespace

// Northbound lane n sets bit n and southbound lane n sets bit 15 + n. Only a single dead clock
// lane (dead_clock == 1) sets bit 26; two dead clocks add nothing. Example: dead_nb 0x20 and
// dead_sb 0x400 give 0x02000020.
u32 failover_bits(const SmiChannelTruth& t) {
  u32 bits = 0;
  for (int n = 0; n < kSmiNorthboundLanes; ++n)
    if ((t.dead_nb >> n) & 1) bits |= 1u << n;
  for (int n = 0; n < kSmiSouthboundLanes; ++n)
    if ((t.dead_sb >> n) & 1) bits |= 1u << (15 + n);
  if (t.dead_clock == 1) bits |= 1u << 26;
  return bits;
}

// Names each set lane bit, northbound first, then southbound, then clock, joined by ", ". Set bits
// outside the mask are appended once in hex. No named bit at all gives "none".
std::string failover_text(u32 bits) {
  std::string s;
  auto add = [&](const std::string& w) { s += (s.empty() ? "" : ", ") + w; };
  for (int n = 0; n < 14; ++n)
    if ((bits >> n) & 1) add("NB " + std::to_string(n));
  for (int n = 0; n < 11; ++n)
    if ((bits >> (15 + n)) & 1) add("SB " + std::to_string(n));
  if ((bits >> 26) & 1) add("clock");
  if (bits & ~0x07FF3FFFu) add("other bits " + hex(bits & ~0x07FF3FFFu, 8));
  return s.empty() ? "none" : s;
}

// Without a link, the defaults are returned with can_train false and nothing expected. More than
// one dead lane in a direction, or dead_clock above 1, makes the link untrainable. why keeps only
// the first reason: lowest channel first, then northbound before southbound before clock.
LinkExpect expected_link(const SmiBranchLinkDesc& link, bool has_link, int power_cycles) {
  LinkExpect e;
  e.has_link = has_link;
  if (!has_link) return e;
  e.can_train = true;
  for (int c = 0; c < 2; ++c) {
    SmiChannelTruth t = link.channel[c];
    // A channel heals only when it has a heal count and the run reached it. With
    // heal_after_power_cycles 2, two cycles clear its dead lanes and one leaves them. healed is
    // set only if there were dead lanes to clear.
    if (t.heal_after_power_cycles > 0 && power_cycles >= t.heal_after_power_cycles) {
      if (t.dead_nb || t.dead_sb || t.dead_clock) e.healed = true;
      t.dead_nb = t.dead_sb = 0;
      t.dead_clock = 0;
    }
    const int nb = std::popcount(t.dead_nb), sb = std::popcount(t.dead_sb);
    if (nb > 1 || sb > 1 || t.dead_clock > 1) {
      e.can_train = false;
      if (e.why.empty())
        e.why = "SMI channel " + std::to_string(c) + ": " +
                (nb > 1   ? std::to_string(nb) + " dead northbound lanes"
                 : sb > 1 ? std::to_string(sb) + " dead southbound lanes"
                          : std::string("both clock lanes dead")) +
                ", one spare";
    }
    e.failover[c] = failover_bits(t);
    for (int n = 0; n < kSmiNorthboundLanes; ++n)
      if ((t.dead_nb >> n) & 1) e.warnings.insert({c, 1, n});
    for (int n = 0; n < kSmiSouthboundLanes; ++n)
      if ((t.dead_sb >> n) & 1) e.warnings.insert({c, 0, n});
    if (t.dead_clock == 1) e.warnings.insert({c, 2, 0xF});
  }
  // An untrainable link shows no failover values and no warnings, so both are expected empty.
  if (!e.can_train) {
    e.failover[0] = e.failover[1] = 0;
    e.warnings.clear();
  }
  return e;
}

int power_good_cycles(const Machine& m) {
  int n = 0;
  // Each reset whose written value has low byte 0x0E counts as one cycle; every other reset value
  // is ignored.
  for (const ResetRecord& r : m.resets()) n += (r.value & 0xFF) == 0x0E;
  return n;
}

std::set<std::tuple<int, int, int>> failover_warnings(const DiscoveryListBytes& list, int socket, int branch) {
  using L = DiscoveryListBytes;
  std::set<std::tuple<int, int, int>> out;
  // A socket without a hub in the list gives an empty set.
  const int h = list.hub_of_socket(socket);
  if (h < 0) return out;
  // At most two branch records of the hub are scanned for the one whose id equals branch.
  for (int k = 0; k < list.byte(list.hub(h) + L::kNumOfBr) && k < 2; ++k) {
    const u32 br = list.branch(h, k);
    if (list.byte(br + L::kBranchId) != branch) continue;
    // The log is a count dword followed by 4-byte entries; a count above kWarningMax is capped so
    // reads stay inside the log.
    const u32 count = std::min<u32>(list.dword(br + L::kWarningLog), L::kWarningMax);
    for (u32 i = 0; i < count; ++i) {
      const u32 w = list.dword(br + L::kWarningLog + 4 + 4 * i);
      // Low 16 bits hold the warning code. High 16 bits hold the location: socket in bits 15:9,
      // branch in bit 8, then a, b and c.
      if (u16(w) != kWarnFailover) continue;
      const u16 where = u16(w >> 16);
      // A warning placed on another socket or branch is not this branch's.
      if ((where >> 9) != socket || ((where >> 8) & 1) != branch) continue;
      out.insert({(where >> 6) & 3, (where >> 4) & 3, where & 0xF});
    }
  }
  return out;
}

std::vector<std::string> check_smi_links(const Machine& m, const DiscoveryListBytes* list, bool mode1_returned,
                                         std::string* not_applicable) {
  std::vector<std::string> out;
  const MemorySystem* memory = m.find_device<MemorySystem>();
  std::string why;
  // Either reason makes the whole check not applicable, reported through not_applicable when
  // given, with no entries.
  if (!memory) why = "this description has no memory model";
  else if (memory->links().trainings().empty()) why = "no SMI link training ran in this run";
  if (!why.empty()) {
    if (not_applicable) *not_applicable = why;
    return out;
  }
  const SmiLinks& links = memory->links();
  const int cycles = power_good_cycles(m);
  // More than three power-good cycles is an entry on its own, whatever the lanes allow.
  if (cycles > kMaxPowerGoodCycles)
    out.push_back(std::to_string(cycles) + " power-good cycles, at most " + std::to_string(kMaxPowerGoodCycles));
  if (mode1_returned) {
    if (const Cmos* cmos = m.find_device<Cmos>(); cmos && cmos->extended(kRetrainCounter) != 0)
      out.push_back("CMOS 0x76 (SMI retrain counter) is " + std::to_string(cmos->extended(kRetrainCounter)) +
                    " after a boot that reached the output copy");
  }
  for (const ProcessorDesc& p : m.platform().sockets) {
    const int s = p.socket;
    // Sockets outside the memory model's range are skipped.
    if (s < 0 || s >= kMemSockets) continue;
    for (int b = 0; b < 2; ++b) {
      const std::string br = "S" + std::to_string(s) + ".Br" + std::to_string(b);
      // A branch has a link when either SMI channel has a buffer; branches without one stop after
      // expected_link.
      const bool has_link = memory->buffer(s, b, 0) || memory->buffer(s, b, 1);
      const LinkExpect e = expected_link(memory->desc().links.at(s, b), has_link, links.power_cycles());
      if (!e.has_link) continue;
      // The branch's record, when the boot left a list with one.
      bool listed = false;
      u32 status = 0;
      if (list) {
        using L = DiscoveryListBytes;
        const int h = list->hub_of_socket(s);
        // A socket with no hub (h < 0) leaves listed false, so the status checks below are
        // skipped.
        for (int k = 0; h >= 0 && k < list->byte(list->hub(h) + L::kNumOfBr) && k < 2; ++k)
          if (list->byte(list->branch(h, k) + L::kBranchId) == b) {
            listed = true;
            status = list->dword(list->branch(h, k) + L::kStatus);
          }
      }
      // Trainings of the branch since the last platform reset (the final pass).
      const Nanos pass_start = m.resets().empty() ? 0 : m.resets().back().time;
      bool trained_once = false, passed_this_pass = false;
      for (const SmiTrainingRecord& t : links.trainings())
        if (t.socket == s && t.branch == b) {
          trained_once = true;
          // Only a full training (not a fast reset) that started at or after the last reset
          // decides passed_this_pass. The latest such record wins.
          if (!t.fast_reset && t.start >= pass_start) passed_this_pass = t.passed;
        }
      // An untrainable link must not be trained and, when listed, must end with 0x4001. If the
      // boot reached the output copy, that must happen only after all three power-good cycles: two
      // cycles with mode1_returned gives an entry.
      if (!e.can_train) {
        if (links.trained(s, b))
          out.push_back(br + ": the link is trained although " + e.why);
        if (listed && status != kLinkFailure)
          out.push_back(br + ": status " + hex(status, 8) + ", a link that cannot train (" + e.why + ") ends with " +
                        hex(kLinkFailure, 8));
        if (listed && mode1_returned && cycles < kMaxPowerGoodCycles)
          out.push_back(br + ": the boot went on after " + std::to_string(cycles) +
                        " power-good cycle(s) with a link that cannot train (" + e.why + "); the retry makes " +
                        std::to_string(kMaxPowerGoodCycles));
      } else if (listed && status == 0) {
        // Status 0 on a trainable link requires the model's link to be trained, and each channel's
        // failover register to equal the bits derived from the dead lanes.
        if (!links.trained(s, b))
          out.push_back(br + ": status 0 but the SMI link is not trained" +
                        std::string(trained_once ? "" : " (no training ran on it)"));
        // The failover registers are the link's (read-only, no stored value).
        for (int c = 0; c < 2; ++c) {
          const u32 reg = links.failover(s, b, c);
          if (reg != e.failover[c])
            out.push_back(br + ".Ch" + std::to_string(c) + ": R(2," + (c ? "0x80" : "0x7C") + ") " + hex(reg, 8) +
                          " (" + failover_text(reg) + "), the dead lanes give " + hex(e.failover[c], 8) + " (" +
                          failover_text(e.failover[c]) + ")");
        }
      } else if (listed && status == kLinkFailure) {
        // A trainable branch reported as failed is an entry. Other nonzero statuses are not judged
        // here.
        out.push_back(br + ": status " + hex(status, 8) + " (link failure) although the lanes allow training");
      }
      // Warning 11 entries equal the dead lanes of a link that trained.
      if (list && listed) {
        const std::set<std::tuple<int, int, int>> got = failover_warnings(*list, s, b);
        // Only a training that passed in the final pass reports its failovers.
        const std::set<std::tuple<int, int, int>> want =
            passed_this_pass ? e.warnings : std::set<std::tuple<int, int, int>>{};
        // Compared both ways: a dead lane with no warning and a warning with no dead lane each
        // give one entry.
        for (const auto& w : want)
          if (!got.count(w)) out.push_back(br + ": no warning 11 for the dead " + warning_text(w));
        for (const auto& w : got)
          if (!want.count(w)) out.push_back(br + ": warning 11 for " + warning_text(w) + ", which is not a dead lane");
      }
    }
  }
  return out;
}

}  // namespace sim
