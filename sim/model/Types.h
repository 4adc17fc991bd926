// Basic types shared by the model, its devices and the processor back-ends.
#pragma once

#include <cstdint>

namespace sim {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Virtual time in nanoseconds since power-on.
using Nanos = u64;

constexpr Nanos kMicrosecond = 1000;
constexpr Nanos kMillisecond = 1000 * kMicrosecond;
constexpr Nanos kSecond = 1000 * kMillisecond;

// Address spaces a processor can touch.
enum class Space : u8 { Io, Mem, Config, Msr };

// Cache control requests (same numbering as the firmware's access layer).
enum class CacheOp : u32 {
  Invalidate = 0,
  EnableNoEvictMode = 1,
  DisableNoEvictMode = 2,
  EnableCache = 3,
  DisableCache = 4,
};

// One access as a device sees it. Devices whose answer depends on virtual
// time set time_dependent, so that the scheduler can tell a delay loop
// (which progresses by itself as time passes) from a stuck poll.
struct Access {
  int cpu = -1;        // executing processor, -1 for the model itself
  Nanos time = 0;      // virtual time of the access
  bool time_dependent = false;
  // A time-dependent device that can only be read reliably in small steps
  // (a short counter that wraps, a fine-grained wait) sets the longest time
  // jump it tolerates while it is polled; 0 means no limit.
  Nanos max_jump = 0;
  // A write the device refused without any effect (a semaphore acquire
  // while another agent holds it): part of a polling loop, not a change.
  bool no_effect = false;
};

}  // namespace sim
