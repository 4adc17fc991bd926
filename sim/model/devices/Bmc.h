// The baseboard management controller as the firmware sees it: through
// board register 8 only (sim/README.md, "Board logic: BMC, memory voltage,
// semaphores").
//
//   bit 0  the firmware owns the SPD bus (written by the firmware)
//   bit 1  the firmware requests the bus (written by the firmware)
//   bit 3  the BMC still wants the bus (driven by the BMC; writes keep it)
//
// At power-on the BMC owns the bus (bit 0 = 0, bit 3 = 1) or the firmware
// does (bit 0 = 1, bit 3 = 0), as the description says. When the firmware
// gives the bus up (bit 0 to 0) the BMC takes it and wants it (bit 3 = 1).
// When the firmware requests it (bit 1 to 1) the BMC stops wanting it after
// its release delay (0, 1.9 s, ... or never). Ownership changes go into a
// timeline for the runner. While bit 0 is 0 a firmware transaction on a
// processor SMBus collides (memory/MemorySystem.h). The BMC keeps its
// state over every reset of the host; only power-on restarts it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "../Device.h"

namespace sim {

class Chipset;

class Bmc : public Device {
 public:
  static constexpr u8 kRegister = 8;
  static constexpr u8 kFirmwareOwns = 1u << 0;
  static constexpr u8 kFirmwareRequests = 1u << 1;
  static constexpr u8 kBmcWants = 1u << 3;

  struct Change {
    Nanos time;
    int cpu;            // writer, -1 for the BMC itself
    bool firmware_owns; // owner after the change
    std::string what;
  };

  // release: delay from the firmware's request to the BMC letting go; empty = never.
  Bmc(bool owns_at_power_on, std::optional<Nanos> release);
  const char* name() const override { return "BMC"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;

  // ---- read-only accessors (checks, runner) ----
  bool owns_at_power_on() const { return owns_at_power_on_; }
  std::optional<Nanos> release_delay() const { return release_; }
  bool firmware_owns() const;
  // Every change of board register 8 bits 0, 1 and 3, in time order.
  const std::vector<Change>& timeline() const { return timeline_; }
  // The firmware took the bus while the BMC still wanted it (a timeout).
  int forced_takes() const { return forced_takes_; }

 private:
  void written(Access& a, u8 before, u8 after);
  void set(u8 value);

  bool owns_at_power_on_;
  std::optional<Nanos> release_;
  Machine* machine_ = nullptr;
  Chipset* chipset_ = nullptr;
  std::vector<Change> timeline_;
  u64 request_generation_ = 0;  // a newer request or a power-on drops a pending release
  int forced_takes_ = 0;
};

}  // namespace sim
