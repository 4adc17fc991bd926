// The two pieces of throttle arithmetic outside the DIMM model: the sensor's
// critical limit and the command count of a throttle window, on tables of
// cases worked out by hand ("a/b = q" truncates).
#include <gtest/gtest.h>

#include "mrc/thermal/Throttling.h"

namespace sillet {
namespace {

struct LimitCase {
  const char* what;
  u16 critical;
  u8 margin;
  u16 guard;
  u32 ambientHalfDegrees;
  u16 limit;
};

const LimitCase kLimitCases[] = {
    // 1360 - (6 x 8 + 16) = 1296 = 0x0510, above the ambient 68 x 8 = 544.
    {"margin and guard taken off", 1360, 6, 16, 68, 1296},
    // 1361 - 64 = 1297, two low bits cleared: 1296.
    {"two low bits cleared", 1361, 6, 16, 0, 1296},
    // 1200 - (48 + 32) = 1120: the coarse sensor's guard.
    {"coarse sensor guard 32", 1200, 6, 32, 68, 1120},
    // 1200 - (255 x 8 + 16) = -856: would wrap to 0xFCA8; held at the ambient 544.
    {"huge margin does not wrap", 1200, 255, 16, 68, 544},
    // 1200 - 64 = 1136, below the ambient 191 x 8 = 1528: the ambient.
    {"never below a hot ambient", 1200, 6, 16, 191, 1528},
    // Ambient 600 x 8 = 4800 beyond the register: its largest positive limit.
    {"ambient beyond the register", 1200, 6, 16, 600, 0x0FFC},
    // 2047 - 16 = 2031 -> 2028.
    {"largest model temperature", 2047, 0, 16, 0, 2028},
};

TEST(MtsCriticalLimit, MatchesTheWorkedCases) {
  for (const LimitCase& c : kLimitCases)
    EXPECT_EQ(MtsCriticalLimit(c.critical, c.margin, c.guard, c.ambientHalfDegrees), c.limit) << c.what;
}

struct CommandsCase {
  const char* what;
  u32 rate;
  u16 bandwidth;
  u32 mode;
  u32 clockMHz;
  u32 commands;
};

const CommandsCase kCommandsCases[] = {
    // bw = 1333 x 8 x 255 / 256 = 10622; 1062 x 4097 x 10 / 25600 = 1699 -> 1696.
    {"cool branch, CAS counted", 1333, 255, 0, 800, 1696},
    // 1062 x 4097 x 18 / 25600 = 3059 -> 3056.
    {"RAS and CAS counted", 1333, 255, 1, 800, 3056},
    // 1062 x 4097 x 26 / 25600 = 4419 -> 4416.
    {"PRE, RAS and CAS counted", 1333, 255, 2, 800, 4416},
    // bw = 1333 x 8 x 26 / 256 = 1083; 108 x 4097 x 10 / 25600 = 172.
    {"floor share", 1333, 26, 0, 800, 172},
    // bw = 12750; 1275 x 4097 x 26 / 25600 = 5305 -> 5304 (no 32-bit overflow).
    {"fastest rate, widest count", 1600, 255, 2, 800, 5304},
    // bw = 1067 x 8 x 128 / 256 = 4268; 426 x 4097 x 18 / 17056 = 1841 -> 1840.
    {"half share at 533 MHz", 1067, 128, 1, 533, 1840},
    {"nothing left becomes 4", 800, 0, 0, 800, 4},
    {"no clock: the fewest commands", 1333, 255, 0, 0, 4},
};

TEST(ThrottleMaxCommands, MatchesTheWorkedCases) {
  for (const CommandsCase& c : kCommandsCases)
    EXPECT_EQ(ThrottleMaxCommands(c.rate, c.bandwidth, c.mode, c.clockMHz), c.commands) << c.what;
}

}  // namespace
}  // namespace sillet
