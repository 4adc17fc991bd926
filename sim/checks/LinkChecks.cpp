/*
 * Checks the outcome of the link steps against the description and the LinkTraining model, each
 * function returning problem lines. The expected speed is the request clamped by the lowest
 * maximum among the present CPUs. check_link_speed compares that speed with the model, the block's
 * option byte and each up end's electrical set-up. check_link_registers reads each present end's
 * control register for the hold and disable bits. check_link_warnings builds the multiset of
 * warning words that should be logged and matches it against the block's log, allowing for
 * overflow.
 */
#include "LinkChecks.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "model/devices/Uncore.h"
#include "model/fabric/Fabric.h"

namespace sim {

namespace {

constexpr u8 kWarnSpeedLowered = 2, kWarnAbsent = 3, kWarnDegraded = 4;
constexpr u32 kLanesHealthy = 0xFFFFF;
constexpr int kVerifyRetrains = 3;

// Socket mask in bits 31-24, type in bit 20 (1 for an IOH), port mask in bits 19-16 and code in
// bits 15-8: CPU socket 2, port 1, code 3 gives 0x04020300.
u32 warning_word(u8 sockets, u8 type, u8 port, u8 code) {
  return (u32(sockets) << 24) | (u32(type & 1) << 20) | (u32(port & 0xF) << 16) | (u32(code) << 8);
}

// Padded to eight uppercase digits so that whole warning words line up.
std::string hex(u32 v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// Register reg of function fn in P-box b: pbox(1, 0, 0x6C) = 0xA86C.
u16 pbox(int b, int fn, int reg) { return u16(0xA000 + 0x800 * b + 0x100 * fn + reg); }

// Whether a link end of a present socket is up now (its link word valid).
bool end_up(const Fabric& f, const LinkEnd& e) {
  // An end with no described link, or whose side is not marked up, counts as down.
  const LinkDesc* l = f.desc().link_at(e);
  return l && l->up[l->end[0] == e ? 0 : 1];
}

// Starts from code 2 and takes the lowest code over the present CPUs, with a negative code
// counting as 0; with no CPU present the result stays 2.
int lowest_supported(const LinkSpeedDesc& speed, const FabricTruth& t) {
  int code = 2;
  for (int s = 0; s < 4; ++s)
    if (t.has_cpu(s)) code = std::min(code, std::max(speed_code_of_ratio(speed.max_ratio_of(s)), 0));
  return code;
}

}  // namespace

int expected_link_speed(const LinkSpeedDesc& speed, const FabricTruth& t, int requested) {
  const int supported = lowest_supported(speed, t);
  // A request of 4 or more means the fastest: with supported code 2, a request of 1 gives 1 and a
  // request of 5 gives 2.
  return requested >= 4 ? supported : std::min(requested, supported);
}

std::vector<std::string> check_link_speed(const LinkTraining& training, const FabricTruth& t, int requested,
                                          const HostParmBytes& block) {
  std::vector<std::string> out;
  const FabricDesc& d = training.configured();
  const int expected = expected_link_speed(d.speed, t, requested);
  const int speed = training.speed_code();
  if (speed != expected)
    out.push_back("speed in effect " + std::to_string(speed) + ", expected " + std::to_string(expected));
  if (block.link_speed_option() != speed)
    out.push_back("HostParm byte 0x037 = " + std::to_string(block.link_speed_option()) + ", speed in effect " +
                  std::to_string(speed));
  // Links the model does not train are skipped, and so are ends of absent sockets and ends that
  // are not up.
  for (size_t l = 0; l < d.links.size(); ++l) {
    if (!training.trains(l)) continue;
    for (int side = 0; side < 2; ++side) {
      const LinkEnd& e = d.links[l].end[side];
      const bool present = e.cpu ? t.has_cpu(e.id) : t.has_ioh(e.id);
      if (!present || !d.links[l].up[side]) continue;
      const LinkTraining::Programming& p = training.programming(e);
      // A negative code means the end was never programmed.
      if (p.code != speed)
        out.push_back(e.text() + ": electrical set-up " +
                      (p.code < 0 ? std::string("never done") : "for code " + std::to_string(p.code)) +
                      ", speed in effect " + std::to_string(speed));
    }
  }
  return out;
}

std::vector<std::string> check_link_registers(const Machine& m, Fabric& f, const LinkTraining& training,
                                              const FabricTruth& t) {
  std::vector<std::string> out;
  (void)training;
  for (int s = 0; s < 4; ++s) {
    if (!t.has_cpu(s)) continue;
    const RegisterFile& regs = m.uncore(s)->regs();
    if (regs.peek(0x2094) & 1) out.push_back("C" + std::to_string(s) + ": B-box 0 0x94 bit 0 left set");
    for (int k = 0; k < 4; ++k) {
      const LinkEnd e{true, s, k};
      const u32 control = regs.peek(pbox(LinkTraining::pbox_of_link(k), 0, 0x6C));
      if (control & (1u << 27)) out.push_back(e.text() + ": P-box 0x6C hold bit 27 left set");
      // Bit 5 set on a down end is reported; bit 5 on an up end is not checked.
      if (!end_up(f, e) && (control & (1u << 5))) out.push_back(e.text() + ": absent link not disabled (0x6C bit 5)");
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (!t.has_ioh(i)) continue;
    for (int j = 0; j < 2; ++j) {
      const LinkEnd e{false, i, j};
      const RegisterFile* unit = f.ioh_registers(i, 13, u8(j));
      // IOH link units without a register file are skipped.
      if (!unit) continue;
      const u32 control = unit->peek(0x82C);
      if (control & (1u << 27)) out.push_back(e.text() + ": link unit 0x82C hold bit 27 left set");
      if (!end_up(f, e) && (control & (1u << 5))) out.push_back(e.text() + ": absent link not disabled (0x82C bit 5)");
    }
  }
  return out;
}

std::vector<std::string> check_link_warnings(const LinkTraining& training, const FabricTruth& t, int requested,
                                             const HostParmBytes& block) {
  const FabricDesc& d = training.configured();
  std::map<u32, int> expected;
  // Warning 2 carries no socket, type or port. It is expected once when the request is below 4 and
  // above the CPUs' lowest supported code.
  if (requested < 4 && requested > lowest_supported(d.speed, t)) expected[warning_word(0, 0, 0, kWarnSpeedLowered)]++;
  // Defaults to down with healthy lanes. If the end appears on more than one link, the last match
  // decides. A mismatch is a retrain count below 0 or above three.
  auto end_state = [&](const LinkEnd& e, bool& up, u32& lanes, bool& mismatch) {
    up = false, lanes = kLanesHealthy, mismatch = false;
    for (size_t l = 0; l < d.links.size(); ++l) {
      for (int side = 0; side < 2; ++side) {
        if (!(d.links[l].end[side] == e)) continue;
        up = d.links[l].up[side] && training.trains(l);
        lanes = d.links[l].training.lanes[side];
        const int cure = d.links[l].training.mismatch_retrains;
        mismatch = cure < 0 || cure > kVerifyRetrains;
      }
    }
  };
  for (int s = 0; s < 4; ++s) {
    if (!t.has_cpu(s)) continue;
    for (int k = 0; k < 4; ++k) {
      bool up, mismatch;
      u32 lanes;
      end_state({true, s, k}, up, lanes, mismatch);
      // For CPU ends a retrain mismatch adds nothing; only a down link or a lane missing from the
      // 20 healthy bits does.
      if (!up) expected[warning_word(u8(1u << s), 0, u8(1u << k), kWarnAbsent)]++;
      else if ((lanes & kLanesHealthy) != kLanesHealthy) expected[warning_word(u8(1u << s), 0, u8(1u << k), kWarnDegraded)]++;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (!t.has_ioh(i)) continue;
    for (int j = 0; j < 2; ++j) {
      bool up, mismatch;
      u32 lanes;
      end_state({false, i, j}, up, lanes, mismatch);
      const u32 word = warning_word(u8(1u << i), 1, u8(1u << j), kWarnDegraded);
      if (!up) {
        expected[warning_word(u8(1u << i), 1, u8(1u << j), kWarnAbsent)]++;
        continue;
      }
      // An up IOH end can expect the same code-4 word twice, once for the mismatch and once for
      // degraded lanes.
      if (mismatch) expected[word]++;
      if ((lanes & kLanesHealthy) != kLanesHealthy) expected[word]++;
    }
  }

  std::map<u32, int> found;
  int used = 0;
  // Zero slots are empty. Words with other codes count toward the used total but are not matched.
  for (u32 k = 0; k < HostParmBytes::kWarningCount; ++k) {
    const u32 w = block.warning(int(k));
    if (w == 0) continue;
    ++used;
    const u8 code = u8(w >> 8);
    if (code == kWarnSpeedLowered || code == kWarnAbsent || code == kWarnDegraded) found[w]++;
  }
  std::vector<std::string> out;
  const bool overflow = block.warning_overflow() == 0xFF;
  // A set overflow byte requires exactly fifteen words logged.
  if (overflow && used != 15) out.push_back("overflow byte set with " + std::to_string(used) + " warnings logged");
  // Surplus words are reported even when the log overflowed; missing ones are reported only when
  // it did not, since a full log has no room left for them.
  for (const auto& [w, n] : found) {
    const int want = expected.count(w) ? expected.at(w) : 0;
    if (n > want) out.push_back("unexpected warning " + hex(w) + (n > 1 ? " x" + std::to_string(n) : ""));
  }
  int expected_total = 0;
  for (const auto& [w, n] : expected) {
    expected_total += n;
    const int got = found.count(w) ? found.at(w) : 0;
    if (got < n && !overflow) out.push_back("missing warning " + hex(w));
  }
  int found_total = 0;
  for (const auto& [w, n] : found) found_total += n;
  // Expected words plus the other-code words already logged must fit in fifteen slots when there
  // is no overflow: 14 expected words and 2 others make 16 and are reported.
  if (!overflow && expected_total + (used - found_total) > 15) out.push_back("more than fifteen warnings but no overflow");
  return out;
}

}  // namespace sim
