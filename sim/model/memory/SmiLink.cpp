/*
 * Models the processor side of eight SMI links, two branches on each of four sockets, by hooking
 * each socket's uncore register file. Writes to link control, fast reset, the locked registers and
 * the doorbell are intercepted. Reads of link state, the trained bit and failover come from the
 * per-link model. Training is asynchronous: start_training bumps the link's epoch and schedules
 * finish_training, which judges the link through healthy() and appends a SmiTrainingRecord. Any
 * later apply, training or reset bumps the epoch again, so a stale completion returns without
 * effect. attach must come first, since regs() and violation reports go through machine_.
 */
#include "SmiLink.h"

#include <bit>
#include <cstdarg>
#include <cstdio>

#include "../Machine.h"
#include "../devices/Uncore.h"
#include "SmiRates.h"

namespace sim {

namespace {

// Formats into a fixed 200-byte buffer; vsnprintf truncates longer messages.
std::string format(const char* f, ...) {
  char text[200];
  va_list args;
  va_start(args, f);
  std::vsnprintf(text, sizeof text, f, args);
  va_end(args);
  return text;
}

}  // namespace

// Link i serves socket i >> 1, branch i & 1 (i = 5 is socket 2, branch 1), so desc_.branches is
// indexed the same way; doorbell_epoch_ holds one counter per socket.
SmiLinks::SmiLinks(const SmiLinksDesc& desc, BufferLookup buffers)
    : desc_(desc), buffers_(std::move(buffers)), links_(8), doorbell_epoch_(4, 0) {
  for (int i = 0; i < 8; ++i) {
    links_[i].socket = i >> 1;
    links_[i].branch = i & 1;
    links_[i].transient_left = desc_.branches[i].inband_transient;
  }
}

SmiLinks::~SmiLinks() = default;

SmiLinks::Link& SmiLinks::link(int socket, int branch) { return links_.at(socket * 2 + branch); }
const SmiLinks::Link& SmiLinks::link(int socket, int branch) const { return links_.at(socket * 2 + branch); }
// Dereferences machine_->uncore(socket), so it is usable only after attach and only for sockets
// that have an uncore.
RegisterFile& SmiLinks::regs(int socket) const { return machine_->uncore(socket)->regs(); }

SmiState SmiLinks::state(int socket, int branch) const { return link(socket, branch).state; }
bool SmiLinks::trained(int socket, int branch) const { return link(socket, branch).trained; }
// channel & 1 folds any channel number onto 0 or 1.
u32 SmiLinks::failover(int socket, int branch, int channel) const { return link(socket, branch).failover[channel & 1]; }

void SmiLinks::attach(Machine& machine) {
  machine_ = &machine;
  // Sockets without an uncore get no hooks.
  for (int s = 0; s < 4; ++s)
    if (machine.uncore(s)) hook_socket(s);
}

void SmiLinks::hook_socket(int s) {
  RegisterFile& r = regs(s);
  // Returning the old value discards software writes to registers whose content the model
  // supplies.
  auto ignore = [](Access&, u32 old, u32) { return old; };
  for (int b = 0; b < 2; ++b) {
    Link& l = link(s, b);
    // Link registers repeat every 0x800 per branch and the memory controller block every 0x1000,
    // so branch 1's link control is 0xC26C + 0x800 = 0xCA6C.
    const u16 rb = static_cast<u16>(kBranchStride * b);
    const u16 mc = static_cast<u16>(kMcStride * b);
    for (u16 locked : kLockedRegisters) {
      const u16 offset = static_cast<u16>(locked + rb);
      // offset is captured by value so the violation can name the exact register written.
      r.on_write(offset, [this, s, offset](Access& a, u32 old, u32 v) { return write_locked(a, s, offset, old, v); });
    }
    // These handlers keep a reference into links_, which is sized once in the constructor, so the
    // element must not move while the hooks exist.
    r.on_write(kLinkControl + rb, [this, &l](Access& a, u32 old, u32 v) { return write_control(a, l, old, v); });
    // The model's state replaces bits 3:0 of the stored value, so an Active link reads back with
    // 0xA in the low nibble.
    r.on_read(kLinkState + rb, [&l](Access&, u32 stored) { return (stored & ~0xFu) | u32(l.state); });
    r.on_write(kLinkState + rb, ignore);
    // Bit 4 mirrors l.trained; the other bits keep what was stored.
    r.on_read(kPboxFs2 + rb, [&l](Access&, u32 stored) { return (stored & ~kTrainedBit) | (l.trained ? kTrainedBit : 0); });
    r.on_write(kPboxFs2 + rb, ignore);
    r.on_read(kFailover0 + rb, [&l](Access&, u32) { return l.failover[0]; });
    r.on_read(kFailover1 + rb, [&l](Access&, u32) { return l.failover[1]; });
    r.on_write(kFailover0 + rb, ignore);
    r.on_write(kFailover1 + rb, ignore);
    r.on_write(kFastReset + mc, [this, &l](Access& a, u32 old, u32 v) { return write_fast_reset(a, l, old, v); });
    r.on_write(kInbandControl + mc,
               [this, &l](Access& a, u32 old, u32 v) { return write_inband_control(a, l, old, v); });
    // The in-band control and read-valid registers return to 0 on every reset, not just at
    // power-on.
    r.set_reset(kInbandControl + mc, 0, Persist::EveryReset);
    r.set_reset(kReadValid + mc, 0, Persist::EveryReset);
    r.on_write(kReadData0 + mc, ignore);
    r.on_write(kReadData1 + mc, ignore);
  }
  r.set_reset(kDoorbell, 0, Persist::EveryReset);
  r.on_write(kDoorbell, [this, s](Access& a, u32 old, u32 v) { return write_doorbell(a, s, old, v); });
}

// power_ons_ drives power_cycles(), the clock for healing lanes. The epoch, inband_token and
// doorbell_epoch_ increments make any training, in-band or doorbell completion scheduled before
// the reset return without effect.
void SmiLinks::reset(ResetKind kind) {
  if (kind == ResetKind::PowerOn) ++power_ons_;
  for (Link& l : links_) {
    ++l.epoch;
    enter(l, SmiState::Reset);
    l.busy = false;
    ++l.inband_token;
  }
  for (u64& e : doorbell_epoch_) ++e;
}

// Leaving Active clears trained and both failover words, so status reads show zero until a
// training passes. Entering Active keeps them, so finish_training sets them afterwards.
void SmiLinks::enter(Link& l, SmiState state) {
  l.state = state;
  if (state != SmiState::Active) {
    l.trained = false;
    l.failover[0] = l.failover[1] = 0;
  }
}

// ---------------------------------------------------------------- link state machine

u32 SmiLinks::write_control(Access& a, Link& l, u32 old, u32 v) {
  // This is the register's own address, used only in violation reports.
  const u16 address = static_cast<u16>(kLinkControl + kBranchStride * l.branch);
  const bool applied = v & kApply;
  if (applied) {
    ++l.epoch;  // a training in flight is abandoned
    enter(l, SmiState::DisableB);
  } else if ((v & kCalibrate) && !(old & kCalibrate)) {
    if (l.state == SmiState::DisableB)
      enter(l, SmiState::Calibrate);
    else
      machine_->violation(a, Space::Config, true, address, 4, v,
                          format("S%d.Br%d: SMI calibrate (R(2,0x6C) bit 5) requested in link state 0x%X, not in "
                                 "disableB (1)",
                                 l.socket, l.branch, unsigned(l.state)));
  } else if (l.state == SmiState::Calibrate) {
    enter(l, SmiState::DisableB);  // the next write ends the calibration
  }
  // Start needs bit 1 set and bit 22 clear, and either a rising edge or apply in the same write.
  // Writing 0x3 applies the settings and starts training at once; rewriting 0x2 over 0x2 starts
  // nothing.
  const bool start = (v & kStart) && !(v & kHold) && (applied || !(old & kStart));
  if (start && l.state == SmiState::DisableB)
    start_training(a, l, false);
  else if (start && l.state == SmiState::Reset)
    machine_->violation(a, Space::Config, true, address, 4, v,
                        format("S%d.Br%d: SMI training started (R(2,0x6C) bit 1) before the link settings were "
                               "applied (bit 0)",
                               l.socket, l.branch));
  return v & ~kApply;  // the apply bit is a pulse
}

// was_active must be read before enter() changes the state. A fast reset sits in Reset for 100 µs,
// while a full training sits in Training for 5 ms.
void SmiLinks::start_training(Access& a, Link& l, bool fast_reset) {
  const bool was_active = l.state == SmiState::Active;
  // The new epoch is copied into the callback, so finish_training can tell whether something
  // superseded this training.
  const u64 epoch = ++l.epoch;
  enter(l, fast_reset ? SmiState::Reset : SmiState::Training);
  const Nanos start = a.time;
  machine_->schedule(start + (fast_reset ? kRetrainTime : kTrainingTime),
                     [this, &l, epoch, start, fast_reset, was_active] {
                       finish_training(l, epoch, start, fast_reset, was_active);
                     });
}

// Checks channel 0 and then channel 1, stopping at the first failure with its reason in why. A
// channel passes with at most one dead lane per direction and one dead clock lane. Failover packs
// northbound lanes in bits 14:0, southbound lanes from bit 15 and a dead clock in bit 26. For
// example, nb 0x4, sb 0x2 and a dead clock give 0x4 | 0x10000 | 0x4000000 = 0x4010004.
bool SmiLinks::healthy(const Link& l, std::string& why, u32 failover[2]) const {
  const RegisterFile& r = regs(l.socket);
  const u16 rb = static_cast<u16>(kBranchStride * l.branch);
  const u32 ratio = r.peek(kDdrRatio + rb), crossing = r.peek(kClockCrossing + rb);
  const std::optional<u8> rate = smi_rate_byte(ratio, crossing);
  for (int ch = 0; ch < 2; ++ch) {
    // A copy, so healing never alters desc_.
    SmiChannelTruth t = desc_.at(l.socket, l.branch).channel[ch];
    // With heal_after_power_cycles = 2, the faults vanish from the third power-on on, because
    // power_cycles() is power_ons_ - 1.
    if (t.heal_after_power_cycles > 0 && power_cycles() >= t.heal_after_power_cycles) {
      t.dead_nb = t.dead_sb = 0;
      t.dead_clock = 0;
    }
    LinkBuffer* buffer = buffers_ ? buffers_(l.socket, l.branch, ch) : nullptr;
    if (!buffer) {
      why = format("SMI channel %d: no memory buffer", ch);
      return false;
    }
    if (buffer->in_reset()) {
      why = format("SMI channel %d: the memory buffer does not answer (held in reset)", ch);
      return false;
    }
    if (!rate) {
      why = format("no SMI clock for R(0,0x54) = 0x%X and R(2,0x64) = 0x%X", ratio, crossing);
      return false;
    }
    const u8 f = buffer->smi_frequency_byte();
    // Bit 7 of the byte marks the buffer's frequency setting as applied.
    if (!(f & 0x80)) {
      why = format("SMI channel %d: the buffer's SMI frequency byte was not applied (0x%02X)", ch, f);
      return false;
    }
    // The whole byte, bit 7 included, must equal the clock point the processor's registers select.
    if (f != *rate) {
      why = format("SMI channel %d: the buffer runs its SMI side at 0x%02X, the processor at 0x%02X", ch, f, *rate);
      return false;
    }
    if (std::popcount(t.dead_nb) > 1) {
      why = format("SMI channel %d: %d dead northbound lanes, one spare", ch, std::popcount(t.dead_nb));
      return false;
    }
    if (std::popcount(t.dead_sb) > 1) {
      why = format("SMI channel %d: %d dead southbound lanes, one spare", ch, std::popcount(t.dead_sb));
      return false;
    }
    if (t.dead_clock > 1) {
      why = format("SMI channel %d: both clock lanes dead", ch);
      return false;
    }
    failover[ch] = u32(t.dead_nb) | u32(t.dead_sb) << 15 | (t.dead_clock ? 1u << 26 : 0);
  }
  return true;
}

void SmiLinks::finish_training(Link& l, u64 epoch, Nanos start, bool fast_reset, bool was_active) {
  // A superseded training leaves no record.
  if (epoch != l.epoch) return;
  const SmiBranchLinkDesc& d = desc_.at(l.socket, l.branch);
  SmiTrainingRecord rec{l.socket, l.branch, start, start + (fast_reset ? kRetrainTime : kTrainingTime),
                        fast_reset, false, {0, 0}, ""};
  // The link stays in the Reset state that start_training entered, so the trained bit never comes
  // back.
  if (fast_reset && d.retrain_never_completes) {
    rec.why = "fault: the link never returns after a fast reset";
    trainings_.push_back(rec);
    return;  // stays in state 0
  }
  u32 fo[2] = {0, 0};
  std::string why;
  bool ok = healthy(l, why, fo);
  // A fast reset passes only if the link was Active when it was requested.
  if (ok && fast_reset && !was_active) {
    ok = false;
    why = "the link was not trained when the fast reset came";
  }
  if (ok) {
    enter(l, SmiState::Active);
    l.trained = true;
    l.failover[0] = fo[0];
    l.failover[1] = fo[1];
    // Only a passing fast reset makes the buffers adopt their pending command-to-data setting, at
    // the record's end time.
    if (fast_reset && !d.cmd2data_not_applied)
      for (int ch = 0; ch < 2; ++ch)
        if (LinkBuffer* b = buffers_ ? buffers_(l.socket, l.branch, ch) : nullptr) b->fast_reset_done(rec.end);
  } else {
    // A failed training falls back to DisableB, so software can set the start bit again without
    // re-applying.
    enter(l, SmiState::DisableB);
  }
  rec.passed = ok;
  rec.failover[0] = l.failover[0];
  rec.failover[1] = l.failover[1];
  rec.why = why;
  trainings_.push_back(rec);
}

u32 SmiLinks::write_fast_reset(Access& a, Link& l, u32 old, u32 v) {
  // Triggers on a rising edge of bit 11; the bit stays stored as written, so software must clear
  // it before another fast reset.
  if ((v & kFastResetBit) && !(old & kFastResetBit)) start_training(a, l, true);
  return v;
}

u32 SmiLinks::write_locked(Access& a, int s, u16 offset, u32 old, u32 v) {
  // Bit 0 of the unlock register gates every write to the locked registers.
  if (regs(s).peek(kUnlock) & 1) return v;
  machine_->violation(a, Space::Config, true, offset, 4, v,
                      format("S%d: R(1,0x%02X) written while U(0,2,0x94) bit 0 is clear (locked: no effect)", s,
                             offset & 0xFF));
  return old;
}

// ---------------------------------------------------------------- link request doorbell

u32 SmiLinks::write_doorbell(Access& a, int s, u32 old, u32 v) {
  if (!(v & 1)) return v | (old & 1);  // only the processor clears the request bit
  // Ringing again while bit 0 is still set is a violation, and no new request is logged.
  if (old & 1) {
    machine_->violation(a, Space::Config, true, kDoorbell, 4, v,
                        format("S%d: SMI link request (U(1,0,0xA0) bit 0) rung while the last one is pending", s));
    return v;
  }
  RegisterFile& r = regs(s);
  // The code and target are captured as they stand at the moment of the ring.
  requests_.push_back({a.cpu, s, a.time, r.peek(kRequestCode), r.peek(kRequestTarget)});
  // A socket whose bit is set in doorbell_stuck never clears its request bit.
  if (!((desc_.doorbell_stuck >> s) & 1)) {
    const u64 epoch = ++doorbell_epoch_[s];
    // Clears bit 0 20 µs after the ring, unless a reset or a newer ring has changed the epoch.
    machine_->schedule(a.time + kDoorbellTime, [this, s, epoch] {
      if (epoch != doorbell_epoch_[s]) return;
      RegisterFile& rr = regs(s);
      rr.poke(kDoorbell, rr.peek(kDoorbell) & ~1u);
    });
  }
  return v;
}

}  // namespace sim
