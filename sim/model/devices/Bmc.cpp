/*
 * Implements the BMC's side of SPD bus ownership through platform register 8 of the chipset.
 * attach registers a platform-write hook, so every write to register 8 passes through written.
 * written keeps the BMC-driven bit, detects the give-up, request and take edges, and stores the
 * merged value with set, which calls no hooks. A request schedules a release after the configured
 * delay. request_generation_ is bumped by power-on, by a give-up and by each new request, so a
 * release scheduled for an older request does nothing. Each ownership event is appended to
 * timeline_.
 */
#include "Bmc.h"

#include "../Machine.h"
#include "Chipset.h"

namespace sim {

Bmc::Bmc(bool owns_at_power_on, std::optional<Nanos> release)
    : owns_at_power_on_(owns_at_power_on), release_(release) {}

void Bmc::attach(Machine& machine) {
  machine_ = &machine;
  chipset_ = machine.find_device<Chipset>();
  // Without a chipset nothing is hooked, and firmware_owns reports false.
  if (!chipset_) return;
  chipset_->set_power_on_register(kRegister, owns_at_power_on_ ? kBmcWants : kFirmwareOwns);
  chipset_->on_platform_write([this](Access& a, u8 index, u8 before, u8 after) {
    if (index == kRegister) written(a, before, after);
  });
  // Runs the power-on reset here so the timeline starts with its power-on entry.
  reset(ResetKind::PowerOn);
}

void Bmc::reset(ResetKind kind) {
  if (kind != ResetKind::PowerOn) return;
  // Bumping the generation drops any release scheduled before this power-on.
  ++request_generation_;
  timeline_.clear();
  forced_takes_ = 0;
  timeline_.push_back({0, -1, !owns_at_power_on_, owns_at_power_on_ ? "power-on: the BMC owns the bus"
                                                                      : "power-on: the firmware owns the bus"});
}

bool Bmc::firmware_owns() const { return chipset_ && (chipset_->platform_register(kRegister) & kFirmwareOwns); }

void Bmc::set(u8 value) { chipset_->set_platform_register(kRegister, value); }

void Bmc::written(Access& a, u8 before, u8 after) {
  // Bit 3 is the BMC's: a write keeps what the BMC drives.
  u8 value = static_cast<u8>((after & ~kBmcWants) | (before & kBmcWants));
  const bool gave_up = (before & kFirmwareOwns) && !(after & kFirmwareOwns);
  const bool took = !(before & kFirmwareOwns) && (after & kFirmwareOwns);
  const bool requested = !(before & kFirmwareRequests) && (after & kFirmwareRequests);
  if (gave_up) {
    value = static_cast<u8>(value | kBmcWants);
    // A give-up also cancels a release still pending from an earlier request.
    ++request_generation_;
    timeline_.push_back({a.time, a.cpu, false, "handed to the BMC"});
  }
  if (requested) {
    timeline_.push_back({a.time, a.cpu, (value & kFirmwareOwns) != 0, "requested by the firmware"});
    if (value & kBmcWants) {
      const u64 generation = ++request_generation_;
      // A zero delay clears the bit within this same write, with no scheduled callback.
      if (release_ && *release_ == 0) {
        value = static_cast<u8>(value & ~kBmcWants);
        timeline_.push_back({a.time, -1, (value & kFirmwareOwns) != 0, "the BMC lets go"});
      } else if (release_) {
        machine_->schedule(a.time + *release_, [this, generation] {
          // A newer request, a give-up or a power-on since scheduling makes this callback stale.
          if (generation != request_generation_) return;
          set(static_cast<u8>(chipset_->platform_register(kRegister) & ~kBmcWants));
          timeline_.push_back({machine_->now(), -1, firmware_owns(), "the BMC lets go"});
        });
      }
    }
  }
  if (took) {
    // A take counts as forced only if bit 3 is still set in the merged value.
    if (value & kBmcWants) ++forced_takes_;
    timeline_.push_back({a.time, a.cpu, true,
                         (value & kBmcWants) ? "taken by the firmware while the BMC still wants it"
                                             : "taken by the firmware"});
  }
  set(value);
}

}  // namespace sim
