/*
 * Serves the standard and extended CMOS banks through their index/data ports. The clock registers
 * are computed from virtual time on each read. The constructor sets defaults for the status
 * registers first and then applies the platform's values, which may override those defaults.
 */
#include "Cmos.h"

#include "../Machine.h"

namespace sim {

namespace {
// Example: 59 becomes 0x59.
u8 bcd(unsigned v) { return static_cast<u8>((v / 10) << 4 | (v % 10)); }
// The clock starts at 2010-01-01 00:00:00 (a Friday) at power-on.
constexpr unsigned kStartYear = 2010;
}  // namespace

Cmos::Cmos(const Platform& platform) {
  standard_[0x0A] = 0x26;  // divider on, 1024 Hz; update not in progress
  standard_[0x0B] = 0x02;  // 24-hour mode, BCD
  standard_[0x0D] = 0x80;  // battery good
  // Indexes are masked to 7 bits, so a platform entry at 0x80 or above lands on its alias below
  // 0x80.
  for (auto& [i, v] : platform.cmos) standard_[i & 0x7F] = v;
  for (auto& [i, v] : platform.cmos_extended) extended_[i & 0x7F] = v;
}

void Cmos::attach(Machine& machine) { machine.attach_ports(0x70, 0x73, *this); }

u8 Cmos::clock_register(u8 index, Nanos time) const {
  const u64 s = time / kSecond;
  const unsigned days = static_cast<unsigned>(s / 86400);  // runs last far less than a month
  switch (index) {
    case 0x00: return bcd(s % 60);
    case 0x02: return bcd(s / 60 % 60);
    case 0x04: return bcd(s / 3600 % 24);
    // With Sunday as 1, day 0 gives (5 + 0) % 7 + 1 = 6, Friday.
    case 0x06: return static_cast<u8>((5 + days) % 7 + 1);
    // The day of month wraps every 28 days, and the month always reads January.
    case 0x07: return bcd(1 + days % 28);
    case 0x08: return bcd(1);
    case 0x09: return bcd(kStartYear % 100);
    default: return standard_[index];  // alarm registers: storage
  }
}

bool Cmos::io_read(Access& a, u16 port, u8 size, u32& value) {
  if (size != 1) return false;
  switch (port) {
    case 0x70: value = index_; break;
    case 0x71: {
      const u8 i = index_ & 0x7F;
      value = i <= 0x09 ? clock_register(i, a.time) : standard_[i];
      // Marking the even clock indexes as time-dependent lets a poll on them count as progress
      // rather than as a stuck loop.
      if (i <= 0x09 && (i & 1) == 0) a.time_dependent = true;
      // Register 0x0C clears on each read, so a second read returns 0.
      if (i == 0x0C) standard_[0x0C] = 0;  // read clears the flags
      break;
    }
    case 0x72: value = ext_index_; break;
    // Port 0x73 is the extended bank's data port.
    default: value = extended_[ext_index_ & 0x7F]; break;
  }
  return true;
}

bool Cmos::io_write(Access&, u16 port, u8 size, u32 value) {
  if (size != 1) return false;
  const u8 v = static_cast<u8>(value);
  switch (port) {
    case 0x70: index_ = v; break;
    case 0x71: {
      const u8 i = index_ & 0x7F;
      // Bit 7 keeps its stored value; a write sets only bits 6-0.
      if (i == 0x0A) standard_[i] = (standard_[i] & 0x80) | (v & 0x7F);  // UIP is read-only
      else if (i == 0x0C || i == 0x0D) break;                           // read-only
      else standard_[i] = v;
      break;
    }
    case 0x72: ext_index_ = v; break;
    default: extended_[ext_index_ & 0x7F] = v; break;
  }
  return true;
}

}  // namespace sim
