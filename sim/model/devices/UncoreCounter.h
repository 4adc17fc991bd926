// The uncore clock counter of one socket: 48 bits advancing 133 1/3 times
// per microsecond of virtual time. A read of 0x2E0 returns the live low
// word and latches the low word into 0x2E8 and the high 16 bits into
// 0x2EC. It starts again from its start value at every reset. Fault: a
// stuck counter keeps its start value.
#pragma once

#include "../Device.h"

namespace sim {

class Uncore;

class UncoreCounter : public Device {
 public:
  static constexpr u16 kLive = 0x2E0, kLatchLow = 0x2E8, kLatchHigh = 0x2EC;
  static constexpr u64 kMask = (u64(1) << 48) - 1;

  UncoreCounter(int socket, u64 start, bool stuck) : socket_(socket), start_(start), stuck_(stuck) {}

  const char* name() const override { return "uncore counter"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;

  // Counter value at virtual time t (ticks = 2 per 15 ns).
  u64 value_at(Nanos t) const {
    return stuck_ ? start_ & kMask : (start_ + (t - since_) * 2 / 15) & kMask;
  }

 private:
  int socket_;
  u64 start_;
  bool stuck_;
  Nanos since_ = 0;  // time of the last reset
  Machine* machine_ = nullptr;
  Uncore* uncore_ = nullptr;
};

}  // namespace sim
