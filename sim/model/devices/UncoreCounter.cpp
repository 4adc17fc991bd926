/*
 * Runs one socket's 48-bit counter inside its uncore through hooks on three registers. A read of
 * the live word computes the value from the time since the last reset and latches both halves.
 * Reads of the latch words are marked time dependent, and writes to any of the three are
 * discarded.
 */
#include "UncoreCounter.h"

#include "../Machine.h"
#include "Uncore.h"

namespace sim {

void UncoreCounter::attach(Machine& machine) {
  machine_ = &machine;
  uncore_ = machine.uncore(socket_);
  auto& regs = uncore_->regs();
  regs.on_read(kLive, [this](Access& a, u32) {
    // With start 0, a read 15 ns after reset gives 2, and 1 µs gives 133.
    const u64 v = value_at(a.time);
    uncore_->regs().poke(kLatchLow, static_cast<u32>(v));
    uncore_->regs().poke(kLatchHigh, static_cast<u32>(v >> 32));
    // A stuck counter is constant, so its reads do not depend on time.
    a.time_dependent = !stuck_;
    return static_cast<u32>(v);
  });
  // The latched words change with every read of the live word.
  auto latched = [this](Access& a, u32 stored) {
    a.time_dependent = !stuck_;
    return stored;
  };
  regs.on_read(kLatchLow, latched);
  regs.on_read(kLatchHigh, latched);
  // The counter is read-only.
  auto keep = [](Access&, u32 old, u32) { return old; };
  regs.on_write(kLive, keep);
  regs.on_write(kLatchLow, keep);
  regs.on_write(kLatchHigh, keep);
}

void UncoreCounter::reset(ResetKind) {
  // Only the latches are rewritten here, with the start value cut to 48 bits.
  since_ = machine_->now();
  uncore_->regs().poke(kLatchLow, static_cast<u32>(start_));
  uncore_->regs().poke(kLatchHigh, static_cast<u32>((start_ & kMask) >> 32));
}

}  // namespace sim
